#include "engine/MVoice.h"
#include "engine/MVoiceKernels.h"

#include "engine/EngineMath.h"
#include "engine/InstrumentSettings.h"
#include "engine/MGroup.h"
#include "engine/MZone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

using namespace voicekernels;

namespace
{
// The attack aims at 1/0.63 and stops at 1; the release aims at -0.37/0.63 and stops at 0. Both
// therefore reach their end in just under one time constant (ln(1/0.37)), so the set times are
// the times to full level and to silence.
constexpr float kAttackAim = 1.5873016f;
constexpr float kReleaseAimBelowZero = 0.5873016f;
// One-pole coefficient of 1 ms at 44.1 kHz, used at every rate: a fast release from full level
// lasts 44 samples.
constexpr float kFastReleaseCoef = 0.02242f;
// Per-sample step of the gain slew: the single-precision 0.01 widened to double.
constexpr double kGainSlewStep = (double) 0.01f;

inline void slewGain (double& gain, double target) noexcept
{
    if (std::fabs (gain - target) < kGainSlewStep)
        gain = target;
    else
        gain += gain < target ? kGainSlewStep : -kGainSlewStep;
}
} // namespace

MVoice::MVoice() = default;

MVoice::~MVoice() = default;

// ---- Rendering ----------------------------------------------------------------------------

bool MVoice::render (float& left, float& right)
{
    if (! loadRelaxed (active))
        return false;

    // A run of one sample at the engine's current values.
    const float lfoDepth = loadRelaxed (engineValues->settings->lfoDepth);
    const float pitchRatio = engineValues->pitchRatio;
    const uint8_t pitchMoves = engineValues->pitchChanging || lfoDepth > 0.0f ? 1 : 0;
    float lfoFactor = 1.0f;
    uint8_t lfoDetunes = 0;
    if (loadRelaxed (engineValues->settings->lfoTarget) == toInt (LfoTarget::pitch))
    {
        const PitchLfoFactor lfo = pitchLfoFactor (engineValues->lfoOutput, lfoDepth);
        lfoFactor = lfo.ratio;
        lfoDetunes = lfo.detunes ? 1 : 0;
    }

    VoiceRunInputs run;
    run.numSamples = 1;
    run.pitchRatio = &pitchRatio;
    run.pitchMoves = &pitchMoves;
    run.lfoPitchFactor = &lfoFactor;
    run.lfoDetunes = &lfoDetunes;

    // Stored at the end: a store through the references could alias this voice's members.
    float l = left, r = right;
    renderFrames<-1, false> (run, 0, 1, l, r);
    left = l;
    right = r;
    return loadRelaxed (active);
}

void MVoice::renderRun (const VoiceRunInputs& run)
{
    int from = 0;
    while (from < run.numSamples && loadRelaxed (active))
        from = renderFramesFrom (run, from);
}

int MVoice::renderFramesFrom (const VoiceRunInputs& run, int from)
{
    auto general = [&]
    {
        float unused = 0.0f;
        return renderFrames<-1, true> (run, from, run.numSamples, unused, unused);
    };
    if (streamsFrames)
        return withFrameKernel (
            streamKernel(), [&] (auto kernel) { return renderWithKernel<decltype (kernel)::value, true> (run, from); }, general);
    return withFrameKernel (
        memoryKernel, [&] (auto kernel) { return renderWithKernel<decltype (kernel)::value, false> (run, from); }, general);
}

template <int Kernel, bool Streamed>
int MVoice::renderWithKernel (const VoiceRunInputs& run, int from)
{
    if constexpr (FrameKernel<Kernel>::channels == 2)
    {
        return renderStereoFramesInPairs<Kernel, Streamed> (run, from);
    }
    else
    {
        float unused = 0.0f;
        return renderFrames<Kernel, true, Streamed> (run, from, run.numSamples, unused, unused);
    }
}

TESSALY_VOICE_INLINE MVoice::RunState MVoice::loadRunState() const noexcept
{
    return { position, increment, gainLeft, gainRight, envelope, glideRatio, attacking, lfoDetuneApplied };
}

TESSALY_VOICE_INLINE void MVoice::storeRunState (const RunState& state) noexcept
{
    position = state.position;
    increment = state.increment;
    gainLeft = state.gainLeft;
    gainRight = state.gainRight;
    envelope = state.envelope;
    glideRatio = state.glideRatio;
    attacking = state.attacking;
    lfoDetuneApplied = state.lfoDetuneApplied;
}

TESSALY_VOICE_INLINE MVoice::RunZoneValues MVoice::takeRunZoneValues (const VoiceRunInputs& run) const noexcept
{
    const MZone* z = zone;
    RunZoneValues v;
    v.attackCoef = loadRelaxed (z->attackCoef);
    v.decayCoef = loadRelaxed (z->decayCoef);
    v.releaseCoef = loadRelaxed (z->releaseCoef);
    v.sustainLevel = loadRelaxed (z->sustainLevel);
    // The gains follow level and pan changes of the zone and its group at the slew rate.
    const float volume = loadRelaxed (z->volumeGain);
    v.targetLeft = (double) (volume * loadRelaxed (z->panLeft) * velocityGain);
    v.targetRight = (double) (volume * loadRelaxed (z->panRight) * velocityGain);
    v.glides = glideTimeMs > 0.0f;
    v.outLeft = v.outRight = nullptr;
    if (run.channels != nullptr)
    {
        const int pair = outputPairForZone (z, run.numChannels);
        v.outLeft = run.channels[pair];
        v.outRight = run.channels[pair + 1];
    }
    return v;
}

template <int Kernel>
TESSALY_VOICE_INLINE void MVoice::readFrame (double atPosition, float& left, float& right)
{
    if constexpr (Kernel < 0)
    {
        getInterpolatedFrame (atPosition, left, right);
    }
    else
    {
        using K = FrameKernel<Kernel>;
        if (atPosition >= 1.0 && atPosition < memoryInteriorEnd)
        {
            // Inside the sample memory the position is far below 2^63: a signed conversion,
            // which the processor does in one instruction.
            const auto b = (int64_t) atPosition;
            const double frac = atPosition - (double) b;
            if (frac != 0.0)
                interpolateFromMemory<typename K::Sample, K::channels, K::mode> ((uint64_t) b, (float) frac, left, right);
            else
                zone->getFrame ((uint64_t) b, left, right);
        }
        else
        {
            // Through temporaries, so that the caller's frame stays in registers.
            float l, r;
            getInterpolatedFrameNear (atPosition, l, r);
            left = l;
            right = r;
        }
    }
}

TESSALY_VOICE_INLINE void MVoice::slewRunGains (RunState& state, const RunZoneValues& zoneValues) noexcept
{
    if (state.gainLeft != zoneValues.targetLeft)
        slewGain (state.gainLeft, zoneValues.targetLeft);
    if (state.gainRight != zoneValues.targetRight)
        slewGain (state.gainRight, zoneValues.targetRight);
}

TESSALY_VOICE_INLINE void MVoice::stepRunPitch (RunState& state, bool glides, float pitchRatio, bool pitchMoves,
                                                float lfoFactor, bool lfoDetunes) const noexcept
{
    // A detune from the pitch LFO is removed once more after the depth has gone to 0.
    pitchMoves = pitchMoves || state.lfoDetuneApplied;
    if (glides)
    {
        if (std::fabs (glideStep) > std::fabs (glideTarget - state.glideRatio))
            state.glideRatio = glideTarget;
        else
            state.glideRatio += glideStep;
        pitchMoves = true;
    }
    if (pitchMoves)
    {
        const float ratio = pitchRatio * state.glideRatio * lfoFactor;
        state.lfoDetuneApplied = lfoDetunes;
        state.increment = (double) ((float) baseIncrement * ratio);
    }
}

template <int Kernel, bool Accumulate, bool Streamed>
int MVoice::renderFrames (const VoiceRunInputs& run, int from, int end, float& storeLeft, float& storeRight)
{
    RunState s = loadRunState();
    RunZoneValues z = takeRunZoneValues (run);

    // Locals, which no store into the outputs can change.
    const float* const pitchRatios = run.pitchRatio;
    const uint8_t* const pitchMovesAt = run.pitchMoves;
    const float* const lfoFactors = run.lfoPitchFactor;
    const uint8_t* const lfoDetunesAt = run.lfoDetunes;
    const float* const masterGains = run.masterGain;
    const float* const panLefts = run.panGainLeft;
    const float* const panRights = run.panGainRight;

    for (int i = from; i < end; ++i)
    {
        float l, r;
        if constexpr (Kernel < 0)
            storeRunState (s); // the virtual read may look at the position and increment
        // A streamed frame moves the stream on by the increment it was read at; a crossing into
        // the next block ends the run's chunk after this sample.
        bool crossed = false;
        if constexpr (Streamed)
        {
            readStreamedFrame<Kernel> (streamPosition, l, r);
            streamPosition += s.increment;
            if (! (streamPosition < nextBoundary))
            {
                storeRunState (s);
                crossStreamHalf();
                crossed = true;
            }
        }
        else
        {
            readFrame<Kernel> (s.position, l, r);
        }

        // A kill may start a waiting note on the voice, which then contributes this frame
        // silently (its envelope starts from 0), to its own output pair, and carries on from
        // here with its own zone; the frame is finished with the new note's values.
        bool restarted = false;
        if (stepEnvelopeBy (s.envelope, s.attacking, { z.attackCoef, z.decayCoef, z.releaseCoef, z.sustainLevel }))
        {
            storeRunState (s);
            killInRun (run, i);
            if (! loadRelaxed (active))
                return i + 1;
            s = loadRunState();
            z = takeRunZoneValues (run);
            restarted = true;
        }

        l *= s.envelope;
        r *= s.envelope;

        slewRunGains (s, z);
        const auto outLeft = (float) ((double) l * s.gainLeft);
        const auto outRight = (float) ((double) r * s.gainRight);
        stepRunPitch (s, z.glides, pitchRatios[i], pitchMovesAt[i] != 0, lfoFactors[i], lfoDetunesAt[i] != 0);

        // The loop wraps in every envelope phase.
        double next = s.position + s.increment;
        if (loops && next - loopEndPosition >= 0.0)
            next = loopStartPosition + (next - loopEndPosition);
        s.position = next;

        // Written so that a non-finite position (damaged tuning) also ends the note. The frame
        // of a voice that stops here is not heard, unless a waiting note starts on it.
        if (! (next < endPosition))
        {
            storeRunState (s);
            killInRun (run, i);
            if (! loadRelaxed (active))
            {
                if constexpr (! Accumulate)
                {
                    storeLeft = outLeft;
                    storeRight = outRight;
                }
                return i + 1;
            }
            s = loadRunState();
            z = takeRunZoneValues (run);
            restarted = true;
        }

        if constexpr (Accumulate)
        {
            z.outLeft[i] += outLeft * masterGains[i] * panLefts[i];
            z.outRight[i] += outRight * masterGains[i] * panRights[i];
        }
        else
        {
            storeLeft = outLeft;
            storeRight = outRight;
        }

        // The new note (or the next streamed block) may read its frames with another kernel.
        if (restarted || crossed)
        {
            storeRunState (s);
            return i + 1;
        }
    }

    storeRunState (s);
    return end;
}

template <int Kernel, bool Streamed>
int MVoice::renderStereoFramesInPairs (const VoiceRunInputs& run, int from)
{
    float unused = 0.0f;
#if TESSALY_VOICE_PAIRS
    using Sample = typename FrameKernel<Kernel>::Sample;
    constexpr int mode = FrameKernel<Kernel>::mode;

    const RunZoneValues z = takeRunZoneValues (run);
    // Pairs of samples are added into both outputs with one load and store each; the same
    // channel (or overlapping ones) twice takes the frame-by-frame path, which adds in order.
    const auto apart = z.outLeft > z.outRight ? z.outLeft - z.outRight : z.outRight - z.outLeft;
    if (apart < run.numSamples)
        return renderFrames<Kernel, true, Streamed> (run, from, run.numSamples, unused, unused);

    // Phase one steps the voice's state sample by sample (the dependent part) and records what
    // each frame needs; phase two interpolates two stereo frames per vector and adds them in.
    constexpr int kChunk = 64;
    alignas (16) double gains[2 * kChunk];   // left, right of each sample
    double positions[kChunk];
    int64_t frames[kChunk];                  // b of an interior position between frames, else -1
    float fractions[kChunk];
    float envelopes[kChunk];
    constexpr int kStageFrames = 4 * kChunk + 4;
    alignas (16) float stage[2 * kStageFrames];
    // A streamed int16 half is staged per chunk (below), except for the linear kernel, which
    // reads just two frames a sample.
    constexpr bool stagesHalves = Streamed && std::is_same_v<Sample, int16_t> && mode != 0;

    const EnvelopeCoefs coefs { z.attackCoef, z.decayCoef, z.releaseCoef, z.sustainLevel };
    const float* const pitchRatios = run.pitchRatio;
    const uint8_t* const pitchMovesAt = run.pitchMoves;
    const float* const lfoFactors = run.lfoPitchFactor;
    const uint8_t* const lfoDetunesAt = run.lfoDetunes;
    const float* const masterGains = run.masterGain;
    const float* const panLefts = run.panGainLeft;
    const float* const panRights = run.panGainRight;
    float* const outLeft = z.outLeft;
    float* const outRight = z.outRight;
    // A streamed note reads the block that plays now, at positions relative to its start; the
    // function returns at the end of the block, so these stay the same throughout.
    const Sample* const memory = [this]
    {
        if constexpr (std::is_same_v<Sample, int16_t>)
            return Streamed ? streamInt16 : int16Frames;
        else
            return Streamed ? streamFloat : floatFrames;
    }();
    const double interiorEnd = Streamed ? streamInteriorEnd : memoryInteriorEnd;
    const bool shared = Streamed && streamShared;
    const double blockStart = halfBase, blockEnd = nextBoundary;
    double streamAt = streamPosition;
    bool crossing = false;  // the stream passed the block's end after the last sample recorded
    // Taken at a fresh start; nothing in this function starts a note.
    const bool loopsHere = loops;
    const double loopStart = loopStartPosition, loopEnd = loopEndPosition, endAt = endPosition;

    RunState s = loadRunState();
    int start = from;
    while (start < run.numSamples)
    {
        const int chunkEnd = std::min (start + kChunk, run.numSamples);
        int n = 0;
        bool stopped = false;
        int i = start;
        int steadyCount = 0;  // the first samples of the chunk, rendered in the steady state
        // The lowest and highest frame b of the chunk's interior samples, for staging.
        int64_t lowest = INT64_MAX, highest = -1;
        float steadyEnvelope = 0.0f;
        double steadyGainLeft = 0.0, steadyGainRight = 0.0;

        // Steady state: envelope at its resting value (sustained, no attack, a decay step that
        // changes nothing), gains at their targets, no pitch movement in the chunk. Every step
        // of the general loop below then leaves all but the position unchanged, so only the
        // position moves, until a release arrives or the sample's end is reached (both handled
        // by the general loop from that sample on).
        unsigned pitchMovesInChunk = 0;
        for (int k = start; k < chunkEnd; ++k)
            pitchMovesInChunk |= pitchMovesAt[k];
        const bool pitchStill = pitchMovesInChunk == 0 && ! z.glides && ! s.lfoDetuneApplied;
        if (pitchStill && ! s.attacking && s.gainLeft == z.targetLeft && s.gainRight == z.targetRight
            && (coefs.decay == 0.0f || s.envelope + (coefs.sustain - s.envelope) * coefs.decay == s.envelope))
        {
            const double increment = s.increment;
            const float envelope = s.envelope;
            const double gainL = s.gainLeft, gainR = s.gainRight;
            double position = s.position;
            for (; i < chunkEnd; ++i)
            {
                if (loadRelaxed (releasing))
                    break;
                const double p = position;
                positions[n] = Streamed ? streamAt : p;
                const double q = Streamed ? streamAt - blockStart : p;
                int64_t frame = -1;
                float fraction = 0.0f;
                if (q >= 1.0 && q < interiorEnd)
                {
                    const auto b = (int64_t) q;
                    const double frac = q - (double) b;
                    if (frac != 0.0)
                    {
                        frame = b;
                        if constexpr (stagesHalves)
                        {
                            lowest = std::min (lowest, b);
                            highest = std::max (highest, b);
                        }
                        fraction = (float) frac;
                    }
                }
                frames[n] = frame;
                fractions[n] = fraction;
                double next = p + increment;
                if (loopsHere && next - loopEnd >= 0.0)
                    next = loopStart + (next - loopEnd);
                if (! (next < endAt))
                    break;
                position = next;
                ++n;
                if constexpr (Streamed)
                {
                    streamAt += increment;
                    if (! (streamAt < blockEnd))
                    {
                        crossing = true;
                        ++i;
                        break;
                    }
                }
            }
            s.position = position;

            // Envelope and gains of these samples are the constants; the last one is also
            // written out for a pair that reaches past the steady samples.
            steadyCount = n;
            steadyEnvelope = envelope;
            steadyGainLeft = gainL;
            steadyGainRight = gainR;
            if (n > 0)
            {
                envelopes[n - 1] = envelope;
                gains[2 * n - 2] = gainL;
                gains[2 * n - 1] = gainR;
            }
        }

        for (; ! crossing && i < chunkEnd; ++i)
        {
            // The sample's state changes are kept only when the voice goes on playing; a sample
            // in which it stops is left to the frame-by-frame path.
            RunState t = s;
            const double p = t.position;
            positions[n] = Streamed ? streamAt : p;
            const double q = Streamed ? streamAt - blockStart : p;
            frames[n] = -1;
            fractions[n] = 0.0f;
            if (q >= 1.0 && q < interiorEnd)
            {
                const auto b = (int64_t) q;
                const double frac = q - (double) b;
                if (frac != 0.0)
                {
                    frames[n] = b;
                    if constexpr (stagesHalves)
                    {
                        lowest = std::min (lowest, b);
                        highest = std::max (highest, b);
                    }
                    fractions[n] = (float) frac;
                }
            }

            if (stepEnvelopeBy (t.envelope, t.attacking, coefs))
            {
                stopped = true;
                break;
            }

            slewRunGains (t, z);
            stepRunPitch (t, z.glides, pitchRatios[i], pitchMovesAt[i] != 0, lfoFactors[i], lfoDetunesAt[i] != 0);

            double next = t.position + t.increment;
            if (loopsHere && next - loopEnd >= 0.0)
                next = loopStart + (next - loopEnd);
            if (! (next < endAt))
            {
                stopped = true;
                break;
            }
            t.position = next;

            envelopes[n] = t.envelope;
            gains[2 * n] = t.gainLeft;
            gains[2 * n + 1] = t.gainRight;
            const double readIncrement = s.increment;  // before this sample's pitch step
            s = t;
            ++n;
            if constexpr (Streamed)
            {
                streamAt += readIncrement;
                if (! (streamAt < blockEnd))
                {
                    crossing = true;
                    break;
                }
            }
        }

        // One frame the scalar way: the memory kernel or the general read, then the same
        // arithmetic as a lane of the vector path.
        auto addSingle = [&] (int k) TESSALY_VOICE_LAMBDA_INLINE
        {
            const int i = start + k;
            float l, r;
            if constexpr (Streamed)
                readStreamedFrame<Kernel> (positions[k], l, r);
            else
                readFrame<Kernel> (positions[k], l, r);
            const bool steady = k < steadyCount;
            const float envelope = steady ? steadyEnvelope : envelopes[k];
            l *= envelope;
            r *= envelope;
            const auto gl = (float) ((double) l * (steady ? steadyGainLeft : gains[2 * k]));
            const auto gr = (float) ((double) r * (steady ? steadyGainRight : gains[2 * k + 1]));
            outLeft[i] += gl * masterGains[i] * panLefts[i];
            outRight[i] += gr * masterGains[i] * panRights[i];
        };

        const __m128 steadyEnvelopes = _mm_set1_ps (steadyEnvelope);
        const __m128 steadyGainsAsFloats = _mm_setr_ps ((float) steadyGainLeft, (float) steadyGainRight,
                                                        (float) steadyGainLeft, (float) steadyGainRight);
        // The frames the chunk reads from an int16 half, read whole and converted once each
        // into a local block when they lie close together (the usual case: a chunk at any pitch
        // up to a few octaves above the recording); the pairs then load plain floats from it.
        // The values are those the direct loads give.
        const float* staged = nullptr;
        int64_t stagedFrom = 0;     // the sample's frame b for which staged + 0 holds frame b - 1
        if constexpr (stagesHalves)
        {
            if (shared && highest >= 0 && highest - lowest + 4 <= kStageFrames)
            {
                stageSharedStereoFrames (memory, lowest - 1, (int) (highest - lowest + 4), stage);
                staged = stage;
                stagedFrom = lowest;
            }
        }

        int k = 0;
        for (; k + 1 < n; k += 2)
        {
            if (frames[k] < 0 || frames[k + 1] < 0)
            {
                addSingle (k);
                addSingle (k + 1);
                continue;
            }

            // Four frames from b - 1 of each sample: (xm1, x0) and (x1, x2), left and right.
            __m128 a0, b0, a1, b1;
            const Sample* p0 = memory + (frames[k] - 1) * 2;
            const Sample* p1 = memory + (frames[k + 1] - 1) * 2;
            if (staged != nullptr)
            {
                const float* s0 = staged + (frames[k] - stagedFrom) * 2;
                const float* s1 = staged + (frames[k + 1] - stagedFrom) * 2;
                a0 = _mm_loadu_ps (s0);
                b0 = _mm_loadu_ps (s0 + 4);
                a1 = _mm_loadu_ps (s1);
                b1 = _mm_loadu_ps (s1 + 4);
            }
            else if constexpr (std::is_same_v<Sample, int16_t>)
            {
                if constexpr (mode == 0)
                {
                    // The linear kernel uses frames b and b + 1 only: four values, converted
                    // once, as the high half of a (x0) and the low half of b (x1).
                    __m128 m0, m1, unused;
                    convertFourFrames (shared ? loadTwoSharedFrames (p0 + 2) : _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p0 + 2)), m0, unused);
                    convertFourFrames (shared ? loadTwoSharedFrames (p1 + 2) : _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p1 + 2)), m1, unused);
                    a0 = _mm_movelh_ps (m0, m0);
                    b0 = _mm_movehl_ps (m0, m0);
                    a1 = _mm_movelh_ps (m1, m1);
                    b1 = _mm_movehl_ps (m1, m1);
                }
                else
                {
                    const __m128i raw0 = shared ? loadFourSharedFrames (p0) : _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p0));
                    const __m128i raw1 = shared ? loadFourSharedFrames (p1) : _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p1));
                    convertFourFrames (raw0, a0, b0);
                    convertFourFrames (raw1, a1, b1);
                }
            }
            else if (shared)
            {
                loadFourSharedFrames<mode != 0> (p0, a0, b0);
                loadFourSharedFrames<mode != 0> (p1, a1, b1);
            }
            else
            {
                a0 = _mm_loadu_ps (p0);
                b0 = _mm_loadu_ps (p0 + 4);
                a1 = _mm_loadu_ps (p1);
                b1 = _mm_loadu_ps (p1 + 4);
            }
            // Lanes: left and right of the first sample, then of the second.
            const __m128 xm1 = _mm_movelh_ps (a0, a1);
            const __m128 x0 = _mm_movehl_ps (a1, a0);
            const __m128 x1 = _mm_movelh_ps (b0, b1);
            const __m128 x2 = _mm_movehl_ps (b1, b0);
            const __m128 twoFractions = loadTwoFloats (fractions + k);
            const __m128 f = _mm_unpacklo_ps (twoFractions, twoFractions);

            __m128 v;
            if constexpr (mode == 2)
                v = interpolateOptimalAt (f, xm1, x0, x1, x2);
            else if constexpr (mode == 1)
                v = interpolateCubicAt (f, xm1, x0, x1, x2);
            else
                v = interpolateLinearAt (f, xm1, x0, x1, x2);

            __m128 o;
            if (k + 1 < steadyCount)
            {
                // At their targets the gains hold float values; the product of two floats is
                // exact in double, so rounding it to float once gives the float product itself.
                o = _mm_mul_ps (_mm_mul_ps (v, steadyEnvelopes), steadyGainsAsFloats);
            }
            else
            {
                // The voice gains in double precision, as in the frame-by-frame path.
                const __m128 twoEnvelopes = loadTwoFloats (envelopes + k);
                v = _mm_mul_ps (v, _mm_unpacklo_ps (twoEnvelopes, twoEnvelopes));
                const __m128d first = _mm_mul_pd (_mm_cvtps_pd (v), _mm_load_pd (gains + 2 * k));
                const __m128d second = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (v, v)), _mm_load_pd (gains + 2 * k + 2));
                o = _mm_movelh_ps (_mm_cvtpd_ps (first), _mm_cvtpd_ps (second));
            }

            const int i = start + k;
            const __m128 twoMaster = loadTwoFloats (masterGains + i);
            o = _mm_mul_ps (o, _mm_unpacklo_ps (twoMaster, twoMaster));
            const __m128 twoPanLeft = loadTwoFloats (panLefts + i);
            const __m128 twoPanRight = loadTwoFloats (panRights + i);
            o = _mm_mul_ps (o, _mm_unpacklo_ps (twoPanLeft, twoPanRight));

            // (left 1, left 2, right 1, right 2) onto the two outputs.
            o = _mm_shuffle_ps (o, o, _MM_SHUFFLE (3, 1, 2, 0));
            __m128 sums = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (outLeft + i));
            sums = _mm_loadh_pi (sums, reinterpret_cast<const __m64*> (outRight + i));
            sums = _mm_add_ps (sums, o);
            _mm_storel_pi (reinterpret_cast<__m64*> (outLeft + i), sums);
            _mm_storeh_pi (reinterpret_cast<__m64*> (outRight + i), sums);
        }
        if (k < n)
            addSingle (k);

        start += n;
        if constexpr (Streamed)
            streamPosition = streamAt;
        if (stopped)
        {
            // The frame-by-frame path renders the sample in which the voice stops (or a
            // waiting note starts on it).
            storeRunState (s);
            return renderFrames<Kernel, true, Streamed> (run, start, start + 1, unused, unused);
        }
        if (crossing)
        {
            // The next block may be read with another kernel: the caller dispatches again.
            storeRunState (s);
            crossStreamHalf();
            return start;
        }
    }

    storeRunState (s);
    return run.numSamples;
#else
    return renderFrames<Kernel, true, Streamed> (run, from, run.numSamples, unused, unused);
#endif
}

void MVoice::killInRun (const VoiceRunInputs& run, int sample)
{
    restartRun = &run;
    restartSample = sample;
    kill();
    restartRun = nullptr;
}

TESSALY_VOICE_INLINE bool MVoice::stepEnvelopeBy (float& env, bool& isAttacking, const EnvelopeCoefs& coefs) const noexcept
{
    if (loadRelaxed (releasing))
    {
        if (coefs.release == 0.0f)
            env = 0.0f;
        const float coef = (stealPending || loadRelaxed (fastReleasing)) ? kFastReleaseCoef : coefs.release;
        env -= (env + kReleaseAimBelowZero) * coef;
        return env <= 0.0f;
    }

    if (isAttacking)
    {
        env += (kAttackAim - env) * coefs.attack;
        if (env > 1.0f)
        {
            env = 1.0f;
            isAttacking = false;
        }
    }
    else if (coefs.decay != 0.0f)
    {
        env += (coefs.sustain - env) * coefs.decay;
    }
    return false;
}

// ---- Frames -------------------------------------------------------------------------------

