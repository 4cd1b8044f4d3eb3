#pragma once

// The frame kernels MVoice's run loop and its single-frame reads share: sample conversion, the
// interpolation of four stored frames (memory or a streamed block) for one kernel chosen when
// compiling, and the vector loads of the stereo pair path. Included by MVoice's sources (and
// its tests) only.

#include "engine/EngineMath.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "engine/RelaxedAccess.h"

#include <cstdint>
#include <type_traits>

// Stereo frames are interpolated as pairs, one lane per channel, where the compiler offers
// arithmetic on SSE vectors.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #include <emmintrin.h>
 #define TESSALY_VOICE_PAIRS 1
 #define TESSALY_VOICE_INLINE __attribute__ ((always_inline)) inline
 #define TESSALY_VOICE_LAMBDA_INLINE __attribute__ ((always_inline))
#else
 #define TESSALY_VOICE_PAIRS 0
 #define TESSALY_VOICE_INLINE inline
 #define TESSALY_VOICE_LAMBDA_INLINE
#endif

namespace voicekernels
{
constexpr float kInt16Scale = 1.0f / 32768.0f;

// ---- The twelve frame kernels ---------------------------------------------------------------
// A frame kernel reads one sample format, one channel count and one interpolation mode:
// number (int16 ? 0 : 6) + (stereo ? 3 : 0) + mode. -1 stands for none (a mode outside 0-2):
// the general path, which knows that such modes interpolate to silence, reads those frames.
constexpr int frameKernelNumber (bool int16, bool stereo, int mode) noexcept
{
    if (mode < 0 || mode > 2)
        return -1;
    return (int16 ? 0 : 6) + (stereo ? 3 : 0) + mode;
}

template <int Kernel>
struct FrameKernel
{
    static_assert (Kernel >= 0 && Kernel < 12, "twelve frame kernels");
    using Sample = std::conditional_t<(Kernel < 6), int16_t, float>;
    static constexpr int channels = Kernel % 6 >= 3 ? 2 : 1;
    static constexpr int mode = Kernel % 3;
};

// The one place where a kernel number chosen at run time becomes the compile-time constant the
// kernels are built for: read (std::integral_constant<int, K>) for kernel K, general() for any
// number outside 0-11. Returns what the call returns.
template <typename Read, typename General>
TESSALY_VOICE_INLINE decltype (auto) withFrameKernel (int kernel, Read&& read, General&& general)
{
    using std::integral_constant;
    switch (kernel)
    {
        case 0: return read (integral_constant<int, 0> {});
        case 1: return read (integral_constant<int, 1> {});
        case 2: return read (integral_constant<int, 2> {});
        case 3: return read (integral_constant<int, 3> {});
        case 4: return read (integral_constant<int, 4> {});
        case 5: return read (integral_constant<int, 5> {});
        case 6: return read (integral_constant<int, 6> {});
        case 7: return read (integral_constant<int, 7> {});
        case 8: return read (integral_constant<int, 8> {});
        case 9: return read (integral_constant<int, 9> {});
        case 10: return read (integral_constant<int, 10> {});
        case 11: return read (integral_constant<int, 11> {});
        default: return general();
    }
}

inline float sampleToFloat (int16_t s) noexcept { return (float) s * kInt16Scale; }
inline float sampleToFloat (float s) noexcept { return s; }

template <typename T>
inline T interpolateByMode (int mode, float f, T xm1, T x0, T x1, T x2) noexcept
{
    switch (mode)
    {
        case 2: return interpolateOptimal (f, xm1, x0, x1, x2);
        case 1: return interpolateCubic (f, xm1, x0, x1, x2);
        case 0: return interpolateLinear (f, xm1, x0, x1, x2);
        default: return T {};
    }
}

#if TESSALY_VOICE_PAIRS
// Two consecutive floats into the low lanes, from any float-aligned address.
inline __m128 loadTwoFloats (const float* p) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
}

// Four stereo frames from a half buffer that another thread may refill meanwhile: each frame
// read whole (one relaxed load), as the pairs (xm1, x0) and (x1, x2), or for int16 the raw
// eight values. Halves are allocated with new[], aligned for these loads. The linear kernel
// uses only x0 and x1, and a relaxed load is never dropped as unused: for it int16 reads just
// those two frames, and float leaves the outer two unread (their lanes hold zero).
inline __m128i loadFourSharedFrames (const int16_t* p) noexcept
{
    using Word = uint32_t __attribute__ ((may_alias));
    const auto* w = reinterpret_cast<const Word*> (p);
    return _mm_setr_epi32 ((int) __atomic_load_n (w, __ATOMIC_RELAXED), (int) __atomic_load_n (w + 1, __ATOMIC_RELAXED),
                           (int) __atomic_load_n (w + 2, __ATOMIC_RELAXED), (int) __atomic_load_n (w + 3, __ATOMIC_RELAXED));
}

inline __m128i loadTwoSharedFrames (const int16_t* p) noexcept
{
    using Word = uint32_t __attribute__ ((may_alias));
    const auto* w = reinterpret_cast<const Word*> (p);
    return _mm_unpacklo_epi32 (_mm_cvtsi32_si128 ((int) __atomic_load_n (w, __ATOMIC_RELAXED)),
                               _mm_cvtsi32_si128 ((int) __atomic_load_n (w + 1, __ATOMIC_RELAXED)));
}

// Eight int16 values as two vectors of floats, value / 32768 each, as sampleToFloat gives:
// value + 32768 as the low mantissa bits of 256.0f reads as 257 + value / 32768, from which
// subtracting 257 leaves value / 32768 exactly (one subtraction instead of a conversion and a
// multiplication).
inline void convertFourFrames (__m128i raw, __m128& first, __m128& second) noexcept
{
    const __m128i offset = _mm_xor_si128 (raw, _mm_set1_epi16 ((short) 0x8000));
    const __m128i exponent = _mm_set1_epi16 (0x4380);
    const __m128 bias = _mm_set1_ps (257.0f);
    first = _mm_sub_ps (_mm_castsi128_ps (_mm_unpacklo_epi16 (offset, exponent)), bias);
    second = _mm_sub_ps (_mm_castsi128_ps (_mm_unpackhi_epi16 (offset, exponent)), bias);
}

template <bool OuterFrames = true>
inline void loadFourSharedFrames (const float* p, __m128& first, __m128& second) noexcept
{
    using Word = uint64_t __attribute__ ((may_alias));
    const auto* w = reinterpret_cast<const Word*> (p);
    first = _mm_castsi128_ps (_mm_set_epi64x ((long long) __atomic_load_n (w + 1, __ATOMIC_RELAXED),
                                              OuterFrames ? (long long) __atomic_load_n (w, __ATOMIC_RELAXED) : 0));
    second = _mm_castsi128_ps (_mm_set_epi64x (OuterFrames ? (long long) __atomic_load_n (w + 3, __ATOMIC_RELAXED) : 0,
                                               (long long) __atomic_load_n (w + 2, __ATOMIC_RELAXED)));
}

// `count` stereo int16 frames of a shared half from frame `first` into stage, each frame read
// whole and converted as the pair kernels take them.
inline void stageSharedStereoFrames (const int16_t* half, int64_t first, int count, float* stage) noexcept
{
    const int16_t* p = half + first * 2;
    int f = 0;
    for (; f + 4 <= count; f += 4)
    {
        __m128 lower, upper;
        convertFourFrames (loadFourSharedFrames (p + 2 * f), lower, upper);
        _mm_storeu_ps (stage + 2 * f, lower);
        _mm_storeu_ps (stage + 2 * f + 4, upper);
    }
    for (int i = 2 * f; i < 2 * count; ++i)
        stage[i] = sampleToFloat (loadRelaxed (p[i]));
}

#endif
} // namespace voicekernels

template <typename Sample, int Channels, int Mode>
TESSALY_VOICE_INLINE void MVoice::interpolateFromMemory (uint64_t b, float frac, float& left, float& right) const noexcept
{
    using namespace voicekernels;
    const Sample* frames;
    if constexpr (std::is_same_v<Sample, int16_t>)
        frames = int16Frames;
    else
        frames = floatFrames;

    const Sample* p = frames + (b - 1) * Channels;

#if TESSALY_VOICE_PAIRS
    if constexpr (Channels == 2)
    {
        // The four frames are eight consecutive values: (xm1, x0) in one vector, (x1, x2) in
        // the other, left and right interleaved.
        __m128 first, second;
        if constexpr (std::is_same_v<Sample, int16_t>)
        {
            convertFourFrames (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)), first, second);
        }
        else
        {
            first = _mm_loadu_ps (p);
            second = _mm_loadu_ps (p + 4);
        }
        const __m128 v = interpolateByMode<__m128> (Mode, frac, first, _mm_movehl_ps (first, first),
                                                    second, _mm_movehl_ps (second, second));
        left = v[0];
        right = v[1];
        return;
    }
#endif

    left = interpolateByMode (Mode, frac, sampleToFloat (p[0]), sampleToFloat (p[Channels]),
                              sampleToFloat (p[2 * Channels]), sampleToFloat (p[3 * Channels]));
    if constexpr (Channels == 2)
        right = interpolateByMode (Mode, frac, sampleToFloat (p[1]), sampleToFloat (p[3]),
                                   sampleToFloat (p[5]), sampleToFloat (p[7]));
    else
        right = left;
}

template <int Kernel>
TESSALY_VOICE_INLINE void MVoice::readStreamedFrame (double atStreamPosition, float& left, float& right)
{
    using namespace voicekernels;
    using Sample = typename FrameKernel<Kernel>::Sample;
    constexpr int channels = FrameKernel<Kernel>::channels;
    constexpr int mode = FrameKernel<Kernel>::mode;

    // Near the block's ends the carried frame and the other half take part: the general path
    // (which also takes any damaged position).
    const double local = atStreamPosition - halfBase;
    if (! (local >= 1.0 && local < streamInteriorEnd))
    {
        float l, r;
        getStreamedInterpolatedFrame (atStreamPosition, l, r);
        left = l;
        right = r;
        return;
    }

    const Sample* data;
    if constexpr (std::is_same_v<Sample, int16_t>)
        data = streamInt16;
    else
        data = streamFloat;
    auto at = [data] (int64_t i) { return sampleToFloat (loadRelaxed (data[i])); };

    const auto b = (int64_t) local;
    const double frac = local - (double) b;
    if (frac == 0.0)
    {
        left = at (b * channels);
        right = channels == 1 ? left : at (b * channels + 1);
        return;
    }

    // The linear kernel reads only the two middle frames (a relaxed load is never dropped).
    const int64_t i = (b - 1) * channels;
    const auto f = (float) frac;
    auto outer = [&at] (int64_t j) { return mode == 0 ? 0.0f : at (j); };
    left = interpolateByMode (mode, f, outer (i), at (i + channels), at (i + 2 * channels), outer (i + 3 * channels));
    if constexpr (channels == 2)
        right = interpolateByMode (mode, f, outer (i + 1), at (i + 3), at (i + 5), outer (i + 7));
    else
        right = left;
}
