#pragma once

namespace audiofft
{
// The instruction sets the vector kernels (the transform's stages and the convolvers' inner
// loops) are compiled for: plain x86-64 (SSE2, the baseline of every target), AVX2 with FMA, and
// AVX-512. Each path keeps its data in vectors that its registers hold: two doubles with SSE2,
// two complex doubles with AVX2, four with AVX-512. The paths do the same operations in the same
// order; the wider ones may fuse a product into a sum (one rounding instead of two), which moves
// a double in its last bit and the float results hardly ever.
enum class KernelPath
{
    sse2,
    avx2,
    avx512
};

inline constexpr KernelPath kAllKernelPaths[] = { KernelPath::sse2, KernelPath::avx2, KernelPath::avx512 };

// Whether this build has the path's kernels and this processor runs them; sse2 always.
bool isKernelPathAvailable (KernelPath path) noexcept;

// The widest available path: what every kernel user runs unless told otherwise.
KernelPath widestKernelPath() noexcept;

// "sse2", "avx2" or "avx512".
const char* kernelPathName (KernelPath path) noexcept;
} // namespace audiofft
