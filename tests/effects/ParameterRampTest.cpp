/*
 * Checks the linear ramp the effect units use. It reaches its target exactly after its set number
 * of steps and then holds there. A repeated target does not restart a ramp in progress, and reset,
 * either by step count or by sample rate and seconds, sets the length and jumps to the target.
 */
#include "effects/ParameterRamp.h"

#include <gtest/gtest.h>

// The effect units rely on these properties of the framework's linear ramp.
TEST (ParameterRampTest, RampLandsExactlyOnTargetAfterItsSteps)
{
    ParameterRamp ramp (0.0f);
    ramp.reset (kParameterRampSteps);
    ramp.setTargetValue (1.0f);
    EXPECT_NEAR (ramp.getNextValue(), 1.0f / 441.0f, 1e-7);
    // Calls 2 through kParameterRampSteps - 1 stay below the target, so only the
    // kParameterRampSteps-th call lands on it, and the next call repeats that value.
    for (int i = 2; i < kParameterRampSteps; ++i)
        ASSERT_LT (ramp.getNextValue(), 1.0f) << "step " << i;
    EXPECT_EQ (ramp.getNextValue(), 1.0f);
    EXPECT_EQ (ramp.getNextValue(), 1.0f);
    EXPECT_FALSE (ramp.isSmoothing());
}

TEST (ParameterRampTest, SameTargetDoesNotRestartTheRamp)
{
    ParameterRamp ramp (0.0f);
    ramp.reset (kParameterRampSteps);
    ramp.setTargetValue (2.0f);
    for (int i = 0; i < 100; ++i)
        ramp.getNextValue();
    ramp.setTargetValue (2.0f);
    // The two loops make kParameterRampSteps - 1 calls in all, leaving the ramp one step short;
    // had the second setTargetValue restarted it, the next call could not yet give 2.0.
    for (int i = 100; i < kParameterRampSteps - 1; ++i)
        ramp.getNextValue();
    EXPECT_TRUE (ramp.isSmoothing());
    EXPECT_EQ (ramp.getNextValue(), 2.0f);
    EXPECT_FALSE (ramp.isSmoothing());
}

TEST (ParameterRampTest, ResetSetsLengthAndEndsTheRamp)
{
    ParameterRamp ramp (0.0f);
    ramp.reset (48000.0, 0.01); // floor(480.0) steps
    ramp.setTargetValue (1.0f);
    ramp.getNextValue();
    ramp.reset (48000.0, 0.01);
    EXPECT_FALSE (ramp.isSmoothing());
    EXPECT_EQ (ramp.getCurrentValue(), 1.0f);

    ramp.setTargetValue (0.0f);
    int steps = 0;
    while (ramp.isSmoothing())
    {
        ramp.getNextValue();
        ++steps;
    }
    EXPECT_EQ (steps, 480);

    // A length of 0 makes each new target take effect at once.
    ramp.reset (0);
    ramp.setTargetValue (0.5f);
    EXPECT_EQ (ramp.getCurrentValue(), 0.5f);
    EXPECT_FALSE (ramp.isSmoothing());
}
