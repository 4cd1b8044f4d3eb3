#include "effects/audiofft/KernelPath.h"

#include "effects/audiofft/KernelTargets.h"

namespace audiofft
{
bool isKernelPathAvailable (KernelPath path) noexcept
{
    switch (path)
    {
        case KernelPath::sse2:
            return true;
#if TESSALY_WIDE_KERNELS
        // The features are read once when the program starts (the explicit call makes the
        // answer right even before that); asking again costs a load and a test.
        case KernelPath::avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("x86-64-v3");
        case KernelPath::avx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("x86-64-v4");
#else
        case KernelPath::avx2:
        case KernelPath::avx512:
            return false;
#endif
    }
    return false;
}

KernelPath widestKernelPath() noexcept
{
    // Asked once: the convolvers' kernels ask for every block, and the processor stays the same.
    static const KernelPath widest = isKernelPathAvailable (KernelPath::avx512) ? KernelPath::avx512
                                     : isKernelPathAvailable (KernelPath::avx2) ? KernelPath::avx2
                                                                                 : KernelPath::sse2;
    return widest;
}

const char* kernelPathName (KernelPath path) noexcept
{
    switch (path)
    {
        case KernelPath::sse2:
            return "sse2";
        case KernelPath::avx2:
            return "avx2";
        case KernelPath::avx512:
            return "avx512";
    }
    return "?";
}
} // namespace audiofft
