/*
 * Exercises MDelayLine, a ring of float cells that is written one sample at a time and read a
 * fractional number of samples behind the next write position, interpolating linearly between
 * neighbouring cells. Delay d reads position writeIndex minus d, taken modulo the length. So 1 is
 * the newest sample, 0 and the length are both the oldest, and larger or negative delays wrap.
 * Other cases cover a zero or negative length and release() leaving the line silent, resize()
 * zeroing the cells but keeping writeIndex, clear() zeroing both, and non-finite delays reading a
 * finite value.
 */
#include "effects/MDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A line of 8 after writing 1 ... 11: cells hold 9 10 11 4 5 6 7 8 and the next write goes to 3.
void fillEightWithElevenValues (MDelayLine& line)
{
    line.resize (8);
    for (int v = 1; v <= 11; ++v)
        line.write ((float) v);
}
} // namespace

TEST (MDelayLineTest, ReadsWholeAndFractionalDelays)
{
    MDelayLine line;
    fillEightWithElevenValues (line);
    struct Row
    {
        const char* name;
        float delay;
        float want;
    };
    // With the next write at cell 3, delay d reads position 3 - d modulo 8. Delay 2.5 gives
    // position 0.5, halfway from 9 to 10. Delay 3.25 gives -0.25, which is 7.75, a quarter of the
    // way from cell 7 (8) to cell 0 (9). Delay -7 gives 10, which is 2, the latest sample 11.
    const std::vector<Row> rows {
        { "delay 1 is the latest sample", 1.0f, 11.0f },
        { "delay 0 is the oldest sample", 0.0f, 4.0f },
        { "delay 8 is the oldest sample too", 8.0f, 4.0f },
        { "between two and three steps ago", 2.5f, 9.5f },
        { "last cell interpolates towards cell 0", 3.25f, 8.75f },
        { "delay beyond the length wraps", 1.0f + 3 * 8.0f, 11.0f },
        { "fractional delay beyond the length", 2.5f + 5 * 8.0f, 9.5f },
        { "negative delay wraps the other way", -7.0f, 11.0f },
    };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (line.readInterpolated (row.delay), row.want) << row.name;
}

TEST (MDelayLineTest, TinyFractionReturnsTheStoredSample)
{
    MDelayLine line;
    // The cells become 0, 1e8, 0, 0, so a read just past cell 0 sits next to a huge neighbour.
    line.resize (4);
    for (float v : { 0.0f, 1e8f, 0.0f, 0.0f })
        line.write (v); // write index back at 0
    // Position 1e-8: interpolating would add 1e-8 x 1e8 = 1.
    EXPECT_EQ (line.readInterpolated (-1e-8f), 0.0f);
}

TEST (MDelayLineTest, ExtremeDelaysEndAndReadSomethingFinite)
{
    MDelayLine line;
    fillEightWithElevenValues (line);
    const float inf = std::numeric_limits<float>::infinity();
    for (float delay : { 1e30f, -1e30f, 3e9f, inf, -inf, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (std::isfinite (line.readInterpolated (delay))) << "delay " << delay;
    // NaN reads as exactly 0, not merely some finite value.
    EXPECT_EQ (line.readInterpolated (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (MDelayLineTest, EmptyLineReadsZeroAndIgnoresWrites)
{
    for (int n : { 0, -5 })
    {
        MDelayLine line;
        line.resize (n);
        line.write (1.0f);
        EXPECT_EQ (line.readInterpolated (1.0f), 0.0f) << "length " << n;
        EXPECT_EQ (line.readInterpolated (0.5f), 0.0f) << "length " << n;
    }
    MDelayLine released;
    released.resize (4);
    released.release();
    released.write (1.0f);
    EXPECT_EQ (released.readInterpolated (1.0f), 0.0f);
}

TEST (MDelayLineTest, ResizeClearsSamplesAndKeepsWriteIndex)
{
    MDelayLine line;
    line.resize (8);
    for (int i = 0; i < 5; ++i)
        line.write (1.0f);
    // Shrinking zeroes the cells, but writeIndex stays 5 even though that is past the new length
    // of 3.
    line.resize (3);
    EXPECT_EQ (line.writeIndex, 5);
    EXPECT_EQ (line.readInterpolated (1.0f), 0.0f);
    line.write (7.0f); // goes to 5 mod 3 = 2
    EXPECT_EQ (line.samples[2], 7.0f);
    EXPECT_EQ (line.readInterpolated (1.0f), 7.0f);
}

TEST (MDelayLineTest, ClearSilencesEveryCellUntilItIsWrittenAgain)
{
    MDelayLine line;
    fillEightWithElevenValues (line);
    line.clear();
    EXPECT_EQ (line.writeIndex, 0);
    line.write (20.0f);
    line.write (30.0f); // cells: 20 30, then six cells that read as silence
    struct Row
    {
        const char* name;
        float delay;
        float want;
    };
    // Cells 0 and 1 hold 20 and 30, and the next write is at 2. Delay 2.5 reads position -0.5,
    // which is 7.5, halfway from cell 7 (0) to cell 0 (20), giving 10. Delay 10.75 reads 7.25, a
    // quarter of the way, giving 5.
    const std::vector<Row> rows {
        { "the latest", 1.0f, 30.0f },
        { "the one before", 2.0f, 20.0f },
        { "between the two", 1.5f, 25.0f },
        { "half a step beyond the earliest write", 2.5f, 10.0f },
        { "a cleared cell", 3.0f, 0.0f },
        { "the same side, wrapped", 2.75f + 8.0f, 5.0f },
        { "the oldest cell", 0.0f, 0.0f },
        { "between two cleared cells", 5.5f, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_EQ (line.readInterpolated (row.delay), row.want) << row.name;

    // Once the writes come round, every cell holds what was written since.
    for (int v = 1; v <= 6; ++v)
        line.write ((float) v);
    EXPECT_EQ (line.readInterpolated (8.0f), 20.0f);
    // Cells 2 to 7 now hold 1 to 6 and the index is back at 0, so delay 3 reads cell 5, which
    // holds 4.
    EXPECT_EQ (line.readInterpolated (3.0f), 4.0f);
}
