// Talks to the VST2 plug-in file through the bare VST2 interface, the way hosts do, to exercise
// the speaker-arrangement calls whose structs hosts lay out with eight inline speakers. Run under
// AddressSanitizer (both this program and the plug-in instrumented), it catches any copy that
// overflows the plug-in's or the host's blocks.

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>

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

    LoadedVst2 vst;
    ASSERT_NE (vst.library, nullptr) << dlerror();
    ASSERT_NE (vst.effect, nullptr);

    vst.dispatch (effOpen);
    vst.dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
    vst.dispatch (effSetBlockSize, 0, 256);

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
