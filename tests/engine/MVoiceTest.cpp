/*
 * Exercises one sample-playback voice against zones written to temporary WAV files: pitch and
 * velocity gain at start, envelope and release timings, stealing with a note that waits for the
 * fast release, glide and legato retuning, loop wrapping and the end-frame stop, interpolation
 * against a scalar reference, the vector int16 conversion, LFO pitch detune, non-finite tuning and
 * empty samples, allocation-free rendering, and interpolation across streaming half buffers.
 * Fixture tests put zones into the engine's first group and start voices with the engine's
 * noteStart state. They change engine.settings directly, between starts or renders, and expect the
 * voice to follow.
 */
#include "engine/EngineMath.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/MVoiceKernels.h"
#include "engine/MZone.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
std::vector<int32_t> constant (int frames, int32_t value = 16384) // 16384 reads as 0.5
{
    return std::vector<int32_t> ((size_t) frames, value);
}

struct Frame
{
    float left = 0.0f, right = 0.0f;
    bool active = false;
};

Frame renderOnce (MVoice& voice)
{
    Frame f;
    // render reports whether the voice is still sounding; the sample is written to left and right
    // only when it is active.
    f.active = voice.render (f.left, f.right);
    return f;
}

// Renders until the voice stops; returns how many render calls it took (at most limit).
int rendersUntilSilent (MVoice& voice, int limit = 1000000)
{
    for (int n = 1; n <= limit; ++n)
        if (! renderOnce (voice).active)
            return n;
    // Still active after limit renders.
    return -1;
}
} // namespace

class MVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps each zone in memory as 16-bit frames instead of streaming, unless a test sets
        // use16Bit itself.
        engine.settings.streaming = 0;
        engine.settings.use16Bit = 1;
    }

    MGroup& group() { return *engine.getGroup (0); }

    // A zone of the engine's first group: root key 60, every key and velocity, the sample's own
    // loop and envelope defaults unless setup changes them.
    MZone* addZone (const WavWriter& wav, const std::function<void (ZoneSettings&)>& setup = {})
    {
        // A fresh name per zone, so no later zone rewrites the file of one already loaded.
        const std::string path = folder.pathOf ("zone" + std::to_string (fileCounter++) + ".wav");
        wav.writeTo (path);
        auto* zone = new MZone (engine.zoneFormat(), path, nullptr, 0);
        EXPECT_TRUE (zone->isOpened());
        auto& s = zone->settings;
        s.rootKey = 60;
        s.keyHigh = 127;
        s.velocityHigh = 127;
        if (setup)
            setup (s);
        group().addZone (zone);
        return zone;
    }

    MZone* constantZone (const std::function<void (ZoneSettings&)>& setup = {})
    {
        // 100000 frames outlast every timing measured here, so the end frame never stops a voice
        // early.
        return addZone (WavWriter (1, 16, constant (100000)), setup);
    }

    TempFolder folder;
    MInstrument engine;
    int fileCounter = 0;
};

TEST_F (MVoiceTest, PitchFollowsKeyRootTuningAndSampleRates)
{
    struct Row
    {
        const char* name;
        int note, rootKey, fixedPitch;
        float groupTune, fineCents;
        uint32_t fileRate;
        float engineRate;
        double expected;
    };
    // Expected values are baseIncrement, source frames per output sample. Pitch tables are indexed
    // in cents from 2400: note 72 over root 60 with group tune -12 and +50 cents is +0.5 semitone,
    // index 2450; fixed pitch drops the key and keeps -100 cents, index 2300. Rate rows give 22050
    // / 44100 = 0.5 and 44100 / 48000 = 0.91875.
    const Row rows[] = {
        { "an octave above the root", 72, 60, 0, 0, 0, 44100, 44100, 2.0 },
        { "an octave below the root", 48, 60, 0, 0, 0, 44100, 44100, 0.5 },
        { "fixed pitch ignores the key", 72, 60, 1, 0, 0, 44100, 44100, 1.0 },
        { "group tune -12 and fine tune 50 cents", 72, 60, 0, -12, 50, 44100, 44100, (double) kPitchRatioTable[2450] },
        { "fixed pitch keeps the tuning", 30, 60, 1, 0, -100, 44100, 44100, (double) kPitchRatioTable[2300] },
        { "a sample at half the engine rate", 60, 60, 0, 0, 0, 22050, 44100, 0.5 },
        { "an engine at 48 kHz", 60, 60, 0, 0, 0, 44100, 48000, (double) (44100.0f / 48000.0f) },
    };

    for (const auto& row : rows)
    {
        engine.setSampleRate (row.engineRate);
        group().settings.tuneSemitones = row.groupTune;
        MZone* zone = addZone (WavWriter (1, 16, constant (100), row.fileRate), [&] (ZoneSettings& s)
        {
            s.rootKey = row.rootKey;
            s.fixedPitch = row.fixedPitch;
            s.fineTuneCents = row.fineCents;
        });

        MVoice voice;
        ASSERT_TRUE (voice.start (zone, (uint8_t) row.note, 100, 0, engine.noteStart)) << row.name;
        EXPECT_NEAR (voice.baseIncrement, row.expected, 1e-6) << row.name;
        // With nothing modulating, the running increment is baseIncrement rounded through float.
        EXPECT_EQ (voice.increment, (double) (float) voice.baseIncrement) << row.name << ": no bend, glide or LFO";
    }
}

TEST_F (MVoiceTest, VelocityGainFollowsCurveFloorAndSpan)
{
    struct Row { const char* name; int curve, floorDb, ceilingDb, velocity; float expectedDb; };
    // Gain in dB is the floor plus the span times the curve's value at velocity / 127, the span
    // being |floor| + |ceiling|. Row 4: span 48 + 10 = 58, so velocity 127 reaches -48 + 58 = +10
    // dB. The Normal curve gives 0.01 at velocity 0: -48 + 0.01 × 48.
    const Row rows[] = {
        { "Strong, velocity 64", 2, -48, 0, 64, -48.0f + 48.0f * 64.0f / 127.0f },
        { "Normal, velocity 127", 0, -48, 0, 127, 0.0f },
        { "Normal, velocity 0 is the curve's 0.01", 0, -48, 0, 0, -48.0f + 0.48f },
        { "the span is the absolute sum: +10 dB at the top", 2, -48, -10, 127, 10.0f },
    };
    MZone* zone = constantZone();

    for (const auto& row : rows)
    {
        engine.settings.velocityCurve = row.curve;
        engine.settings.velocityFloorDb = row.floorDb;
        engine.settings.velocityCeilingDb = row.ceilingDb;
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 60, (uint8_t) row.velocity, 0, engine.noteStart));
        // Relative tolerance of 0.2% of the gain itself, since the rows span +10 dB down to -47.5
        // dB.
        EXPECT_NEAR (voice.velocityGain, powf (10.0f, row.expectedDb / 20.0f), 2e-3f * voice.velocityGain) << row.name;
        // Centre pan at 0 dB leaves the left gain equal to the velocity gain.
        EXPECT_EQ (voice.gainLeft, (double) voice.velocityGain) << row.name << ": centre pan, 0 dB";
    }
}

TEST_F (MVoiceTest, IgnoringVelocitySlewsTheGainsUpToFullLevel)
{
    engine.settings.velocityFloorDb = -20; // span |-20 + 20| = 0: every velocity gives -20 dB
    engine.settings.velocityCeilingDb = 20;
    // ignoreVelocity sets the target gain to 1.0 while the gains keep the level velocity gave
    // them.
    MZone* zone = constantZone ([] (ZoneSettings& s) { s.ignoreVelocity = 1; });

    MVoice voice;
    ASSERT_TRUE (voice.start (zone, 60, 1, 0, engine.noteStart));
    // 0.1 is -20 dB, where velocity 1 put them.
    EXPECT_FLOAT_EQ ((float) voice.gainLeft, 0.1f) << "the gains start where the velocity put them";
    EXPECT_EQ (voice.velocityGain, 1.0f);

    renderOnce (voice);
    EXPECT_NEAR (voice.gainLeft, 0.11, 1e-6);
    for (int i = 0; i < 49; ++i)
        renderOnce (voice);
    EXPECT_NEAR (voice.gainLeft, 0.6, 1e-6) << "0.01 per sample";

    // The gain needs (1.0 - 0.1) / 0.01 = 90 steps; float rounding of the running value may take
    // one more.
    int samples = 50;
    while (voice.gainLeft != 1.0 && samples < 1000)
    {
        renderOnce (voice);
        ++samples;
    }
    EXPECT_GE (samples, 90);
    EXPECT_LE (samples, 91);
    EXPECT_EQ (voice.gainRight, 1.0);
}

TEST_F (MVoiceTest, EnvelopeTimings)
{
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (constantZone ([] (ZoneSettings& s) { s.attackMs = 0; }), 60, 127, 0, engine.noteStart));
        const Frame first = renderOnce (voice);
        // With attack 0 the first sample plays at sample level 0.5 × envelope 1 × gain 1.
        EXPECT_EQ (voice.envelope, 1.0f) << "attack 0: full level on the first sample";
        EXPECT_EQ (first.left, 0.5f);
    }
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (constantZone ([] (ZoneSettings& s) { s.attackMs = 10; }), 60, 127, 0, engine.noteStart));
        int samples = 0;
        while (voice.attacking && samples < 10000)
        {
            renderOnce (voice);
            ++samples;
        }
        // 10 ms at 44.1 kHz is 441 samples; the count is of renders while the attacking flag is
        // set.
        EXPECT_EQ (samples, 439) << "attack 10 ms at 44.1 kHz";
        EXPECT_EQ (voice.envelope, 1.0f);
    }
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (constantZone ([] (ZoneSettings& s) { s.releaseMs = 100; }), 60, 127, 0, engine.noteStart));
        renderOnce (voice);
        voice.release();
        const int samples = rendersUntilSilent (voice);
        EXPECT_GE (samples, 4380) << "release 100 ms: silent after ln(1/0.37) time constants";
        EXPECT_LE (samples, 4390);
    }
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (constantZone ([] (ZoneSettings& s) { s.sustainDb = -6; }), 60, 127, 0, engine.noteStart));
        for (int i = 0; i < 2000; ++i)
            renderOnce (voice);
        // -6 dB sustain is 10^(-6/20) ≈ 0.501; 2000 samples is well past the 1 ms decay.
        EXPECT_NEAR (voice.envelope, powf (10.0f, -6.0f / 20.0f), 1e-4f) << "decay 0 below full sustain takes 1 ms";
    }
}

TEST_F (MVoiceTest, FastReleaseLasts44SamplesAtAnyRateAndOneShotReleaseEndsAtOnce)
{
    for (float rate : { 44100.0f, 96000.0f })
    {
        engine.setSampleRate (rate);
        MVoice voice;
        ASSERT_TRUE (voice.start (constantZone(), 60, 127, 0, engine.noteStart));
        renderOnce (voice);
        ASSERT_EQ (voice.envelope, 1.0f);
        voice.fastRelease();
        // The same 44 renders at 44.1 and 96 kHz: the fast release is counted in samples, not in
        // time.
        EXPECT_EQ (rendersUntilSilent (voice), 44) << rate;
        EXPECT_FALSE (voice.isActive());
    }

    MZone* oneShot = constantZone ([] (ZoneSettings& s) { s.loopMode = 1; s.releaseMs = 0; });
    // A one-shot with release 0 has coefficient 0, so either release ends the voice on the next
    // render.
    ASSERT_EQ (oneShot->releaseCoef, 0.0f);
    for (bool fast : { false, true })
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (oneShot, 60, 127, 0, engine.noteStart));
        renderOnce (voice);
        fast ? voice.fastRelease() : voice.release();
        EXPECT_EQ (rendersUntilSilent (voice), 1) << (fast ? "fast" : "normal");
    }

    MVoice idle;
    idle.release();
    idle.fastRelease();
    EXPECT_FALSE (idle.isReleasing()) << "a free voice ignores releases";
    float l = 7, r = 7;
    // The outputs are preset to 7 so a write by a free voice would show.
    EXPECT_FALSE (idle.render (l, r));
    EXPECT_EQ (l, 7.0f) << "a free voice leaves the outputs alone";
}

TEST_F (MVoiceTest, StolenVoicePlaysTheWaitingNoteWhenItsFastReleaseEnds)
{
    MZone* a = constantZone();
    MZone* b = constantZone();
    MVoice voice;
    ASSERT_TRUE (voice.start (a, 60, 127, 0, engine.noteStart));
    renderOnce (voice);

    voice.steal();
    // A stolen voice refuses the start and keeps the note as pending until its fast release ends.
    EXPECT_FALSE (voice.start (b, 70, 90, 3, engine.noteStart)) << "the note waits";
    EXPECT_EQ (voice.getZone(), a);
    EXPECT_TRUE (voice.matchesPendingNote (70, 3));
    EXPECT_FALSE (voice.matchesPendingNote (70, 4));
    EXPECT_FALSE (voice.matchesPendingNote (71, 3));

    for (int i = 1; i < 44; ++i)
        ASSERT_EQ (renderOnce (voice).active, true) << i;
    EXPECT_EQ (voice.getZone(), a);

    const Frame handover = renderOnce (voice);
    EXPECT_TRUE (handover.active);
    EXPECT_EQ (voice.getZone(), b) << "the waiting note starts in the same render call";
    EXPECT_EQ (voice.getNote(), 70);
    EXPECT_EQ (voice.getChannel(), 3);
    // The new note's envelope starts from 0, so its first sample is silent and the next one is
    // not.
    EXPECT_EQ (handover.left, 0.0f) << "its envelope starts from 0";
    EXPECT_FALSE (voice.matchesPendingNote (70, 3));
    EXPECT_GT (renderOnce (voice).left, 0.0f);
}

TEST_F (MVoiceTest, SecondStealKillsAtOnceAndACancelledNoteNeverSounds)
{
    MZone* a = constantZone();
    MZone* b = constantZone();
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (a, 60, 127, 0, engine.noteStart));
        renderOnce (voice);
        voice.steal();
        voice.start (b, 70, 127, 0, engine.noteStart);
        // A second steal while a note waits ends the old sound at once and the waiting note takes
        // over without a release of its own.
        voice.steal();
        EXPECT_TRUE (voice.isActive());
        EXPECT_EQ (voice.getZone(), b);
        EXPECT_FALSE (voice.isReleasing());
        EXPECT_FALSE (voice.matchesPendingNote (70, 5));
    }
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (a, 60, 127, 0, engine.noteStart));
        renderOnce (voice);
        voice.steal();
        voice.start (b, 70, 127, 0, engine.noteStart);
        EXPECT_TRUE (voice.matchesPendingNote (70, 9)) << "a waiting note of channel tag 0 matches any channel";
        voice.clearPendingNote();
        // With the pending note cleared, the fast release runs out and nothing restarts.
        EXPECT_GT (rendersUntilSilent (voice), 0);
        EXPECT_FALSE (voice.isActive());
        EXPECT_EQ (voice.getZone(), a) << "the stolen voice died without restarting";
    }
    {
        MVoice voice;
        voice.steal(); // a free voice has nothing to steal
        // Stealing a free voice leaves nothing waiting, so start succeeds at once.
        EXPECT_TRUE (voice.start (b, 70, 127, 0, engine.noteStart));
        EXPECT_EQ (voice.getZone(), b);
    }
}

TEST_F (MVoiceTest, GlideInMonoAndLegatoButNeverInPoly)
{
    MZone* zone = constantZone();
    engine.settings.glideTimeMs = 100;
    // lastNote is the note a glide starts from.
    engine.noteStart.lastNote = 60;

    {
        engine.settings.voiceMode = toInt (VoiceMode::mono);
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 64, 127, 0, engine.noteStart));
        // Note 64 after 60 starts 4 semitones low: 2^(-4/12) ≈ 0.794.
        const float startRatio = powf (2.0f, -4.0f / 12.0f);
        EXPECT_NEAR (voice.glideRatio, startRatio, 1e-3f) << "starts 4 semitones low";
        EXPECT_NEAR (voice.increment, voice.baseIncrement * voice.glideRatio, 1e-6);
        // 100 ms at 44.1 kHz is 4410 samples; the ratio is still short of 1 at 4400 and exactly 1
        // by 4420.
        for (int i = 0; i < 4400; ++i)
            renderOnce (voice);
        EXPECT_LT (voice.glideRatio, 1.0f);
        for (int i = 0; i < 20; ++i)
            renderOnce (voice);
        EXPECT_EQ (voice.glideRatio, 1.0f) << "at its own pitch after about 4410 samples";
        EXPECT_EQ (voice.increment, (double) (float) voice.baseIncrement);
    }
    {
        engine.settings.voiceMode = toInt (VoiceMode::poly);
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 64, 127, 0, engine.noteStart));
        EXPECT_EQ (voice.glideRatio, 1.0f);
        // Poly mode clears the voice's glide time, so no glide state is set up at all.
        EXPECT_EQ (voice.glideTimeMs, 0.0f);
    }
    {
        engine.settings.voiceMode = toInt (VoiceMode::legato);
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 60, 127, 0, engine.noteStart));
        for (int i = 0; i < 100; ++i)
            renderOnce (voice);
        const double base = voice.baseIncrement;
        const double positionBefore = voice.position;
        const float envelopeBefore = voice.envelope;

        // In legato a start on the sounding voice retunes it: sample position, base increment and
        // envelope stay, and only the glide target moves.
        ASSERT_TRUE (voice.start (zone, 67, 127, 0, engine.noteStart)) << "legato retune of the sounding voice";
        EXPECT_EQ (voice.baseIncrement, base);
        EXPECT_EQ (voice.position, positionBefore);
        EXPECT_EQ (voice.envelope, envelopeBefore);
        EXPECT_EQ (voice.getNote(), 67);
        EXPECT_EQ (voice.startNote, 60);
        EXPECT_EQ (voice.glideRatio, 1.0f) << "glides from where it was";
        // 60 to 67 is 7 semitones: 2^(7/12) ≈ 1.498.
        EXPECT_FLOAT_EQ (voice.glideTarget, powf (2.0f, 7.0f / 12.0f));
        for (int i = 0; i < 4500; ++i)
            renderOnce (voice);
        EXPECT_EQ (voice.glideRatio, voice.glideTarget);
        EXPECT_NEAR (voice.increment, base * voice.glideTarget, 1e-6);
    }
}

TEST_F (MVoiceTest, LoopWrapsAndTheEndFrameStopsTheVoice)
{
    MZone* looped = addZone (WavWriter (1, 16, constant (5000)), [] (ZoneSettings& s)
    {
        s.loopMode = 2;
        s.loopStartFrame = 1000;
        s.loopEndFrame = 2000;
    });
    MVoice voice;
    ASSERT_TRUE (voice.start (looped, 60, 127, 0, engine.noteStart));
    voice.position = 1999.0;
    // 1999 + 1.5 = 2000.5 passes the loop end 2000 and wraps back by the loop length 1000 to
    // 1000.5.
    voice.increment = 1.5;
    renderOnce (voice);
    EXPECT_EQ (voice.position, 1000.5);

    MZone* shortZone = addZone (WavWriter (1, 16, constant (10)));
    ASSERT_EQ (shortZone->settings.endFrame, 9u);
    MVoice ending;
    ASSERT_TRUE (ending.start (shortZone, 60, 127, 0, engine.noteStart));
    // Positions 0..8 are played; the render that reaches frame 9 ends the voice.
    EXPECT_EQ (rendersUntilSilent (ending), 9) << "stops when the position reaches the end frame";
}

TEST_F (MVoiceTest, KernelsAtEveryPositionMatchTheSlowReference)
{
    // Four layouts of the same kind of signal: int16 and float, mono and stereo.
    std::mt19937 random (3);
    std::uniform_int_distribution<int> value (-30000, 30000);
    std::vector<int32_t> mono (16), stereo (32);
    for (auto& v : mono)
        v = value (random);
    for (auto& v : stereo)
        v = value (random);

    for (int use16Bit : { 1, 0 })
    {
        engine.settings.use16Bit = use16Bit;
        for (int channels : { 1, 2 })
        {
            const auto& samples = channels == 1 ? mono : stereo;
            MZone* zone = addZone (WavWriter (channels, 16, samples));
            const int frames = (int) samples.size() / channels;
            // Reference read: frames before 0 are silence, frames past the end repeat the last
            // one, and a mono sample gives the same value on both channels.
            auto stored = [&] (int frame, int channel)
            {
                if (frame < 0)
                    return 0.0f;
                frame = std::min (frame, frames - 1);
                return (float) samples[(size_t) (frame * channels + (channels == 2 ? channel : 0))] / 32768.0f;
            };

            for (int mode = 0; mode < 3; ++mode)
            {
                engine.settings.interpolation = mode;
                MVoice voice;
                ASSERT_TRUE (voice.start (zone, 60, 127, 0, engine.noteStart));
                // Steps of a quarter frame run two frames past the end, covering the clamped
                // neighbours at both edges.
                for (double p = 0.0; p < frames + 2.0; p += 0.25)
                {
                    const int b = (int) p;
                    const float frac = (float) (p - b);
                    float l, r;
                    voice.getInterpolatedFrame (p, l, r);
                    for (int c = 0; c < 2; ++c)
                    {
                        // Exact positions must return the stored frame untouched; fractional ones
                        // use four neighbours with the same interpolation mode as the voice.
                        const float expected = frac == 0.0f
                            ? stored (b, c)
                            : interpolate4 (frac, stored (b - 1, c), stored (b, c), stored (b + 1, c), stored (b + 2, c), mode);
                        EXPECT_NEAR (c == 0 ? l : r, expected, 1e-6f)
                            << "16-bit " << use16Bit << " channels " << channels << " mode " << mode << " position " << p << " channel " << c;
                    }
                }
            }
        }
    }
}

TEST (VoiceKernels, EveryInt16ValueConvertsExactlyAsTheScalarPathDoes)
{
#if TESSALY_VOICE_PAIRS
    int mismatches = 0;
    // Eight consecutive int16 values per pass, 8192 passes, cover all 65536 values.
    for (int first = -32768; first < 32768; first += 8)
    {
        int16_t raw[8];
        for (int i = 0; i < 8; ++i)
            raw[i] = (int16_t) (first + i);
        __m128 lower, upper;
        voicekernels::convertFourFrames (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (raw)), lower, upper);
        float converted[8];
        _mm_storeu_ps (converted, lower);
        _mm_storeu_ps (converted + 4, upper);
        for (int i = 0; i < 8; ++i)
        {
            const float expected = voicekernels::sampleToFloat (raw[i]);
            // A bitwise compare, so -0.0 against 0.0 counts as a mismatch; only the first five are
            // reported.
            if (std::memcmp (&converted[i], &expected, sizeof (float)) != 0 && mismatches++ < 5)
                ADD_FAILURE() << raw[i] << " converts to " << converted[i] << ", not " << expected;
        }
    }
    EXPECT_EQ (mismatches, 0);
#else
    GTEST_SKIP() << "no vector kernels on this target";
#endif
}

TEST_F (MVoiceTest, PitchLfoDetuneIsRemovedWhenTheDepthDropsToZero)
{
    MZone* zone = constantZone();
    engine.settings.lfoTarget = toInt (LfoTarget::pitch);
    engine.settings.lfoDepth = 1.0f;
    // lfoOutput is the LFO value the voice reads at start and render.
    engine.noteStart.lfoOutput = 0.5f; // half a semitone at full depth

    MVoice voice;
    ASSERT_TRUE (voice.start (zone, 60, 127, 0, engine.noteStart));
    renderOnce (voice);
    EXPECT_FLOAT_EQ ((float) voice.increment, semitonesToRatio (0.5f));

    engine.settings.lfoDepth = 0.0f;
    renderOnce (voice);
    // At root 60 with matching rates the base increment is exactly 1.0, so any leftover detune
    // would show.
    EXPECT_EQ (voice.increment, 1.0) << "the last detune goes with the depth";
}

TEST_F (MVoiceTest, DamagedTuningOrEmptySampleNeverReadsOutsideTheSample)
{
    MZone* zone = addZone (WavWriter (1, 16, constant (64)));
    for (float cents : { NAN, INFINITY })
    {
        zone->settings.fineTuneCents = cents;
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 60, 127, 0, engine.noteStart));
        const Frame f = renderOnce (voice);
        EXPECT_TRUE (std::isfinite (f.left)) << cents;
        // A NaN or infinite tuning gives a non-finite position; the render must still produce a
        // finite sample and stop the voice.
        EXPECT_FALSE (voice.isActive()) << "a non-finite position ends the note, " << cents;
    }
    zone->settings.fineTuneCents = 0;

    for (double position : { 1e300, -5.0, (double) NAN })
    {
        MVoice voice;
        ASSERT_TRUE (voice.start (zone, 60, 127, 0, engine.noteStart));
        float l, r;
        // Positions far past the end, before the start and NaN must all clamp onto stored frames
        // of the constant 0.5 sample.
        voice.getInterpolatedFrame (position, l, r);
        EXPECT_EQ (l, 0.5f) << position;
        voice.position = position;
        renderOnce (voice);
    }

    // A format chunk with no data gives a zone of zero frames.
    MZone* empty = addZone (WavWriter().fmt (WavFormat {}));
    ASSERT_EQ (empty->getNumFrames(), 0u);
    MVoice voice;
    ASSERT_TRUE (voice.start (empty, 60, 127, 0, engine.noteStart));
    const Frame f = renderOnce (voice);
    EXPECT_EQ (f.left, 0.0f);
    EXPECT_FALSE (voice.isActive()) << "a sample without frames plays one sample of silence";
}

TEST_F (MVoiceTest, StartRenderReleaseAndStealAllocateNothing)
{
    MZone* a = constantZone ([] (ZoneSettings& s) { s.loopMode = 2; s.loopStartFrame = 10; s.loopEndFrame = 500; });
    MZone* b = constantZone();
    engine.settings.lfoTarget = toInt (LfoTarget::pitch);
    engine.settings.lfoDepth = 0.5f;
    engine.settings.voiceMode = toInt (VoiceMode::legato);
    engine.settings.glideTimeMs = 20;
    MVoice voice;

    // The counter covers a looped voice with pitch LFO, a legato retune with glide, release, steal
    // with a waiting note, fast release and kill.
    ScopedAllocationCounter counter;
    voice.start (a, 60, 100, 0, engine.noteStart);
    for (int i = 0; i < 2000; ++i)
        renderOnce (voice);
    voice.start (a, 65, 100, 0, engine.noteStart);
    voice.release();
    voice.steal();
    voice.start (b, 70, 100, 0, engine.noteStart);
    rendersUntilSilent (voice, 100);
    voice.fastRelease();
    voice.kill();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}

namespace
{
// A voice whose frames come from two small half buffers, as a streaming voice's do: frame i of
// the current half is 10 + i, of the other half 100 + i. Reads outside a half are recorded.
struct HalfBufferVoice : MVoice
{
    // Frames are read by index within a half; any index at or past halfFrames marks outsideHalf.
    void getFrame (uint64_t index, float& left, float& right, bool otherHalf) override
    {
        if (index >= (uint64_t) halfFrames)
            outsideHalf = true;
        left = (otherHalf ? 100.0f : 10.0f) + (float) index;
        right = -left;
    }

    // Exposes the streaming interpolation path so positions can be checked directly.
    void interpolateAt (double atPosition, float& left, float& right) { getStreamedInterpolatedFrame (atPosition, left, right); }

    bool outsideHalf = false;
};
} // namespace

TEST (MVoiceStreamedFrames, NeighboursOutsideTheHalfComeFromTheCarriedFrameAndTheOtherHalf)
{
    HalfBufferVoice voice;
    voice.halfFrames = 4;
    voice.interpolation = 0; // linear: only x0 and x1 count, so xm1 and x2 are checked with mode 1
    // The carried frame stands for the frame just before the current half.
    voice.lastFrameLeft = 7.0f;
    voice.lastFrameRight = -7.0f;

    struct Row { const char* name; double position; int mode; float xm1, x0, x1, x2; };
    // Positions map onto the half modulo halfFrames, so 4.5 is frame 0 plus one half. The values
    // in the last row other than x0 are unused because an exact position reads only the stored
    // frame.
    const Row rows[] = {
        { "first frame of the half: the carried frame before it", 4.5, 1, 7, 10, 11, 12 },
        { "inside the half", 5.5, 1, 10, 11, 12, 13 },
        { "second to last: x2 from the other half", 6.5, 1, 11, 12, 13, 100 },
        { "last frame: x1 and x2 from the other half", 7.5, 1, 12, 13, 100, 101 },
        { "an exact position reads the stored frame", 7.0, 1, 0, 13, 0, 0 },
    };
    for (const auto& row : rows)
    {
        voice.interpolation = row.mode;
        float l, r;
        voice.interpolateAt (row.position, l, r);
        const auto frac = (float) (row.position - std::floor (row.position));
        const float expected = frac == 0.0f ? row.x0 : interpolate4 (frac, row.xm1, row.x0, row.x1, row.x2, row.mode);
        EXPECT_NEAR (l, expected, 1e-5f) << row.name;
        // The right channel is the negated left, so both channels are checked from one
        // expectation.
        EXPECT_NEAR (r, -expected, 1e-5f) << row.name << " (right channel)";
    }
    EXPECT_FALSE (voice.outsideHalf);

    // Halves of one frame: every neighbour past it is the other half's first frame.
    voice.halfFrames = 1;
    voice.outsideHalf = false;
    float l, r;
    voice.interpolateAt (3.5, l, r);
    EXPECT_FALSE (voice.outsideHalf);
    // At 3.5 the frame before is the carried 7, x0 is 10, and both later neighbours are the other
    // half's single frame 100.
    EXPECT_NEAR (l, interpolate4 (0.5f, 7, 10, 100, 100, 1), 1e-5f);
}
