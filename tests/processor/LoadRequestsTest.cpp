/*
 * Tests for LoadRequests, which numbers each load request, either a chosen path or a restored
 * state chunk, and decides what a save returns, whether a load of a path is accepted and which
 * restored chunk is held. rememberChoice and rememberRestore return a serial that a later finish
 * call reports together with three paths. The rows use these paths as the path asked for, the one
 * playing before the job and the one playing after it. Each row starts from a fresh LoadRequests.
 */
#include "processor/LoadRequests.h"

#include "processor/PluginStateBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// The chunk holds the text's bytes without the terminating zero.
juce::MemoryBlock chunkOf (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

// A null chunk is shown as "engine", meaning a save writes the engine's own state rather than a
// remembered chunk.
juce::String savedText (const LoadRequests& requests)
{
    const auto* chunk = requests.chunkToSave();
    return chunk == nullptr ? juce::String ("engine") : chunk->toString();
}

// What a pending choice is saved as: the path field PluginStateBlock appends, here as text.
juce::String pathFieldText (const juce::String& path)
{
    juce::MemoryBlock field;
    PluginStateBlock::appendPathField (field, path);
    return field.toString();
}
} // namespace

// A save returns the latest request's chunk until that request's job has run; the end of an
// older job leaves the newer request's chunk in place.
TEST (LoadRequests, OnlyTheLatestRequestsJobClearsThePendingSave)
{
    LoadRequests requests;
    EXPECT_EQ (requests.chunkToSave(), nullptr);
    // An empty chunk is not remembered and gets serial 0.
    EXPECT_EQ (requests.rememberRestore ({}), 0u) << "nothing to remember";

    // Serials are nonzero and grow with each request.
    const uint64_t first = requests.rememberChoice ("/first.tvq", false);
    const uint64_t second = requests.rememberChoice ("/second.tvq", false);
    EXPECT_NE (first, 0u);
    EXPECT_GT (second, first);
    EXPECT_TRUE (requests.isPending());

    // The older job ends and a serial of 0 is ignored, so the save still returns the second
    // request's path field.
    requests.finish (first, { "/first.tvq", "", "/first.tvq" });
    requests.finish (0, {});
    EXPECT_EQ (savedText (requests), pathFieldText ("/second.tvq"));

    requests.finish (second, { "/second.tvq", "/first.tvq", "/second.tvq" });
    EXPECT_FALSE (requests.isPending());
    EXPECT_EQ (requests.chunkToSave(), nullptr);
    // Finishing the same serial again changes nothing.
    requests.finish (second, { "/second.tvq", "/first.tvq", "/second.tvq" });
    EXPECT_EQ (requests.chunkToSave(), nullptr);
}

// A restore's chunk stays what saves return while its instrument does not play, until another
// instrument is made to play by a request made after it, or a later restore takes its place.
TEST (LoadRequests, ARestoredChunkIsHeldUntilItsInstrumentPlaysOrAnotherIsChosen)
{
    struct Row
    {
        const char* name;
        std::function<void (LoadRequests&)> steps;
        // This is the text savedText yields: "engine" when no chunk is held.
        juce::String expected;   // what a save returns at the end ("engine" for the engine's state)
    };
    const juce::String playing = "/playing.tvq", missing = "/missing.tvq", other = "/other.tvq";
    const Row rows[] = {
        { "the restored instrument loads",
          [&] (LoadRequests& r) { r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, missing }); },
          "engine" },
        { "its load fails",
          [&] (LoadRequests& r) { r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing }); },
          "R" },
        { "then another instrument is chosen and loads",
          [&] (LoadRequests& r)
          {
              // The restore fails because "playing" still plays afterwards, so R is held. The
              // later choice then loads "other", which ends the hold.
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              r.finish (r.rememberChoice (other, false), { other, playing, other });
          },
          "engine" },
        { "then a chosen instrument fails too",
          [&] (LoadRequests& r)
          {
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              r.finish (r.rememberChoice (other, false), { other, playing, playing });
          },
          "R" },
        { "then a chosen instrument's file is cut while it loads, leaving nothing playing",
          [&] (LoadRequests& r)
          {
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              // The choice ends with nothing playing, yet R stays held because the restored
              // instrument still does not play.
              r.finish (r.rememberChoice (other, false), { other, playing, "" });
          },
          "R" },
        { "then the playing instrument is reloaded",
          [&] (LoadRequests& r)
          {
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              // The true flag marks a reload of what already plays; it chooses nothing, so R stays
              // held.
              r.finish (r.rememberChoice (playing, true), { playing, playing, playing });
          },
          "R" },
        { "then a later restore fails as well",
          [&] (LoadRequests& r)
          {
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              r.finish (r.rememberRestore (chunkOf ("S")), { other, playing, playing });
          },
          "S" },
        { "then a later restore loads",
          [&] (LoadRequests& r)
          {
              r.finish (r.rememberRestore (chunkOf ("R")), { missing, playing, playing });
              r.finish (r.rememberRestore (chunkOf ("S")), { other, playing, other });
          },
          "engine" },
        { "a program change before the failing load ends, and it loads",
          [&] (LoadRequests& r)
          {
              // The choice was made after the restore, so once it loads, the restore's chunk is no
              // longer held even though the restore finished first.
              const auto restore = r.rememberRestore (chunkOf ("R"));
              const auto choice = r.rememberChoice (other, false);
              r.finish (restore, { missing, playing, playing });
              r.finish (choice, { other, playing, other });
          },
          "engine" },
        { "an older request that ends after the restore and changes what plays",
          [&] (LoadRequests& r)
          {
              // The older request was made before the restore, so the instrument change it caused
              // does not end the restore's hold.
              const auto older = r.rememberChoice (other, false);
              const auto restore = r.rememberRestore (chunkOf ("R"));
              r.finish (older, { other, playing, other });
              r.finish (restore, { missing, other, other });
          },
          "R" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoadRequests requests;
        row.steps (requests);
        EXPECT_FALSE (requests.isPending());
        EXPECT_EQ (savedText (requests), row.expected);
    }
}

// While a restored chunk is held, a request still in flight is saved as itself, except a reload
// of what plays, which chooses nothing.
TEST (LoadRequests, APendingRequestIsSavedAsItselfUnlessItOnlyReloadsWhatPlays)
{
    // Starts with R held after a failed restore.
    LoadRequests requests;
    requests.finish (requests.rememberRestore (chunkOf ("R")), { "/missing.tvq", "/playing.tvq", "/playing.tvq" });

    // A pending reload of what plays is not a choice, so the save still returns R.
    const auto reload = requests.rememberChoice ("/playing.tvq", true);
    EXPECT_EQ (savedText (requests), "R");
    requests.finish (reload, { "/playing.tvq", "/playing.tvq", "/playing.tvq" });

    // A pending choice of another path is saved as that path's field until its job ends.
    const auto choice = requests.rememberChoice ("/other.tvq", false);
    EXPECT_EQ (savedText (requests), pathFieldText ("/other.tvq"));
    requests.finish (choice, { "/other.tvq", "/playing.tvq", "/playing.tvq" });
    EXPECT_EQ (savedText (requests), "R") << "the choice failed";
}

// A request loads unless its instrument plays or a load of it is queued or running; the path
// whose last load failed loads again when asked for.
TEST (LoadRequests, ARequestLoadsUnlessItsInstrumentPlaysOrIsLoading)
{
    struct Row
    {
        const char* name;
        std::function<void (LoadRequests&)> steps;
        juce::String path, playing;
        bool loads;
    };
    const juce::String x = "/x.tvq", y = "/y.tvq", z = "/z.tvq";
    // acceptsLoadOf takes the path asked for and the path that plays. An empty path is never
    // accepted.
    const Row rows[] = {
        { "nothing asked for yet", [] (LoadRequests&) {}, x, "", true },
        { "no path", [] (LoadRequests&) {}, "", "", false },
        { "another path than the one asked for last",
          [&] (LoadRequests& r) { r.acceptLoad (y, r.rememberChoice (y, false)); }, x, y, true },
        { "the path whose load is queued or running",
          [&] (LoadRequests& r) { r.acceptLoad (x, r.rememberChoice (x, false)); }, x, y, false },
        { "the path whose load failed",
          [&] (LoadRequests& r)
          {
              // The load of x fails because y still plays afterwards; x is then accepted again.
              const auto s = r.rememberChoice (x, false);
              r.acceptLoad (x, s);
              r.finish (s, { x, y, y });
          },
          x, y, true },
        { "the path whose restore failed",
          [&] (LoadRequests& r)
          {
              const auto s = r.rememberRestore (chunkOf ("R"));
              r.acceptLoad (x, s);
              r.finish (s, { x, y, y });
          },
          x, y, true },
        { "the path that loaded and plays",
          [&] (LoadRequests& r)
          {
              const auto s = r.rememberChoice (x, false);
              r.acceptLoad (x, s);
              r.finish (s, { x, y, x });
          },
          x, x, false },
        { "an overtaken load of the path ends while its newest load waits",
          [&] (LoadRequests& r)
          {
              // The first x load is overtaken by a z request and then a newer x request. When the
              // first ends, the newer one still waits, so x is refused.
              const auto first = r.rememberChoice (x, false);
              r.acceptLoad (x, first);
              r.acceptLoad (z, r.rememberChoice (z, false));
              r.acceptLoad (x, r.rememberChoice (x, false));
              r.finish (first, { x, y, y });
          },
          x, y, false },
        { "a load remembered as nothing never blocks a retry",
          [&] (LoadRequests& r) { r.acceptLoad (x, r.rememberRestore ({})); }, x, y, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoadRequests requests;
        row.steps (requests);
        // Only acceptsLoadOf is checked here; isPending and saves are left to the tests above.
        EXPECT_EQ (requests.acceptsLoadOf (row.path, row.playing), row.loads);
    }
}

// The held restore is found by the instrument it names, for as long as it is held.
TEST (LoadRequests, AHeldRestoreIsFoundByTheInstrumentItNames)
{
    const juce::String missing = "/missing.tvq", playing = "/playing.tvq", other = "/other.tvq";
    juce::MemoryBlock chunk;
    PluginStateBlock::appendPathField (chunk, missing);
    // The held chunk starts with the path field naming the instrument and has other bytes after
    // it; heldRestoreOf returns the whole chunk unchanged.
    chunk.append ("settings", 8);

    LoadRequests requests;
    const auto restore = requests.rememberRestore (chunk);
    requests.acceptLoad (missing, restore);
    requests.finish (restore, { missing, playing, playing });
    ASSERT_NE (requests.heldRestoreOf (missing), nullptr);
    EXPECT_EQ (*requests.heldRestoreOf (missing), chunk);
    EXPECT_EQ (requests.heldRestoreOf (playing), nullptr);
    // Paths differing only in case do not match.
    EXPECT_EQ (requests.heldRestoreOf ("/MISSING.tvq"), nullptr) << "paths compare exactly";

    // Loading a chosen instrument that then plays ends the hold, so the missing path no longer
    // finds the chunk.
    const auto choice = requests.rememberChoice (other, false);
    requests.acceptLoad (other, choice);
    requests.finish (choice, { other, playing, other });
    EXPECT_EQ (requests.heldRestoreOf (missing), nullptr) << "another instrument was chosen";
}
