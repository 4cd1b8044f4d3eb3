#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The effect units smooth jumps of their gains, mixes, depths and drive with the framework's
// linear ramp. What they rely on: reset(n) ends any ramp at the target and sets the ramp length;
// setTargetValue with the value already targeted changes nothing; a new target starts n equal
// steps from the current value (or jumps at once when n <= 0); the last step lands exactly on the
// target. These hold for juce::SmoothedValue<float, Linear> and are checked in its test.
using ParameterRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// 0.01 s at 44100 Hz; the units construct their ramps with this many steps.
inline constexpr int kParameterRampSteps = 441;
