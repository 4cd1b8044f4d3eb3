// Talks to the VST2 plug-in file through the bare VST2 interface, the way hosts do: the
// speaker-arrangement calls whose structs hosts lay out with eight inline speakers (run under
// AddressSanitizer, both this program and the plug-in instrumented, it catches any copy that
// overflows the plug-in's or the host's blocks), and the numbers a host built on the published
// interface sends and reads. Those are written here as plain numbers, not through the header the
// plug-in was built with, so that a header giving them other values cannot agree with itself.

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>
#include <string>

namespace
{
VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using PluginMain = AEffect* (*) (audioMasterCallback);

struct LoadedVst2
{
    void* library = nullptr;
    AEffect* effect = nullptr;

    LoadedVst2()
    {
        library = dlopen (TESSALY_TEST_VST2_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto main = reinterpret_cast<PluginMain> (dlsym (library, "VSTPluginMain"));
        if (main != nullptr)
            effect = main (hostCallback);
    }

    ~LoadedVst2()
    {
        if (effect != nullptr)
            dispatch (effClose);
        // The framework's message thread lives in the library; leave it loaded for the process.
    }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }
};

// Opened and prepared the way a host starts a plug-in before it plays.
struct OpenedVst2 : LoadedVst2
{
    OpenedVst2()
    {
        if (effect == nullptr)
            return;
        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, 256);
    }
};

VstSpeakerArrangement stereoArrangement()
{
    VstSpeakerArrangement arrangement;
    std::memset (&arrangement, 0, sizeof (arrangement));
    arrangement.type = kSpeakerArrStereo;
    arrangement.numChannels = 2;
    arrangement.speakers[0].type = kSpeakerL;
    arrangement.speakers[1].type = kSpeakerR;
    return arrangement;
}
} // namespace

TEST (Vst2SpeakerArrangementTest, HostLaidOutArrangementsAreReadAndAnsweredWithinTheirBlocks)
{
    static_assert (sizeof (VstSpeakerArrangement) >= 8 + 8 * sizeof (VstSpeakerProperties),
                   "hosts lay the arrangement out with eight inline speakers");

    OpenedVst2 vst;
    ASSERT_NE (vst.library, nullptr) << dlerror();
    ASSERT_NE (vst.effect, nullptr);

    // No inputs; a stereo main output.
    VstSpeakerArrangement input;
    std::memset (&input, 0, sizeof (input));
    input.type = kSpeakerArrEmpty;
    auto output = stereoArrangement();
    vst.dispatch (effSetSpeakerArrangement, 0, (VstIntPtr) &input, &output);

    VstSpeakerArrangement* pluginInput = nullptr;
    VstSpeakerArrangement* pluginOutput = nullptr;
    if (vst.dispatch (effGetSpeakerArrangement, 0, (VstIntPtr) &pluginInput, &pluginOutput) != 0)
    {
        ASSERT_NE (pluginOutput, nullptr);
        EXPECT_EQ (pluginOutput->numChannels, 2);
        for (int i = 0; i < pluginOutput->numChannels; ++i)
            EXPECT_NE (pluginOutput->speakers[i].type, -1);
    }

    vst.dispatch (effMainsChanged, 0, 1);
    vst.dispatch (effMainsChanged, 0, 0);
}

// The published interface's numbers.
constexpr int publishedGetOutputProperties = 34;
constexpr int publishedSetBypass = 44;
constexpr int publishedGetNumMidiInputChannels = 78;
constexpr int publishedPinIsActive = 1 << 0;
constexpr int publishedPinIsStereo = 1 << 1;
constexpr int publishedPinUseSpeaker = 1 << 2;
constexpr int publishedSpeakerArrStereo = 1;

TEST (Vst2PublishedInterfaceTest, OutputsArePublishedAsSixteenActiveStereoPairs)
{
    // Run under AddressSanitizer, a struct shorter than the hosts' would catch the plug-in's
    // writes past the short label.
    static_assert (sizeof (VstPinProperties) == 128, "hosts lay the pin properties out in 128 bytes");

    OpenedVst2 vst;
    ASSERT_NE (vst.library, nullptr) << dlerror();
    ASSERT_NE (vst.effect, nullptr);
    ASSERT_EQ (vst.effect->numOutputs, 32);

    for (int pin = 0; pin < 32; ++pin)
    {
        SCOPED_TRACE ("output pin " + std::to_string (pin));
        VstPinProperties properties;
        std::memset (&properties, 0xff, sizeof (properties));
        ASSERT_EQ (vst.dispatch (publishedGetOutputProperties, pin, 0, &properties), 1);

        // Each pair's left pin starts a stereo pair; the flag on its right pin would start
        // another pair there.
        const bool left = pin % 2 == 0;
        EXPECT_EQ (properties.flags, publishedPinIsActive | publishedPinUseSpeaker | (left ? publishedPinIsStereo : 0));
        EXPECT_EQ (properties.arrangementType, publishedSpeakerArrStereo);
        EXPECT_EQ (std::string (properties.label),
                   "Output " + std::to_string (pin / 2 + 1) + (left ? " L" : " R"));
    }

    VstPinProperties beyond;
    EXPECT_EQ (vst.dispatch (publishedGetOutputProperties, 32, 0, &beyond), 0);
}

TEST (Vst2PublishedInterfaceTest, OpcodesTheHeaderDidNotKnowAreAnsweredAtTheirPublishedNumbers)
{
    OpenedVst2 vst;
    ASSERT_NE (vst.library, nullptr) << dlerror();
    ASSERT_NE (vst.effect, nullptr);

    // Both answers differ from the 0 that an opcode the plug-in does not recognise gets (unlike
    // effGetTailSize's, which is this plug-in's tail of 0 samples).
    EXPECT_EQ (vst.dispatch (publishedGetNumMidiInputChannels), 16);
    EXPECT_EQ (vst.dispatch (publishedSetBypass, 0, 1), 1);
    EXPECT_EQ (vst.dispatch (publishedSetBypass, 0, 0), 1);
}
