#include "processor/LoadRequests.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::MemoryBlock chunkOf (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }
} // namespace

// A save returns the latest request's chunk until that request's job has run; the end of an
// older job leaves the newer request's chunk in place.
TEST (LoadRequests, OnlyTheLatestRequestsJobClearsThePendingSave)
{
    LoadRequests requests;
    EXPECT_EQ (requests.pendingSave(), nullptr);
    EXPECT_EQ (requests.rememberPendingSave ({}), 0u) << "nothing to remember";

    const uint64_t first = requests.rememberPendingSave (chunkOf ("first"));
    const uint64_t second = requests.rememberPendingSave (chunkOf ("second"));
    EXPECT_NE (first, 0u);
    EXPECT_GT (second, first);

    requests.finish (first);
    requests.finish (0);
    ASSERT_NE (requests.pendingSave(), nullptr);
    EXPECT_EQ (requests.pendingSave()->toString(), "second");

    requests.finish (second);
    EXPECT_EQ (requests.pendingSave(), nullptr);
    requests.finish (second);
    EXPECT_EQ (requests.pendingSave(), nullptr);
}
