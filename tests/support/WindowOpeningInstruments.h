#pragma once

// An instrument folder whose programs make the plug-in open its windows, for the tests that close
// the editor while one is up: program 0 plays and shows a panel with the "Load Instrument" button,
// program 1 is damaged (the load fails: the "Unable to load" message), program 2 names a sample
// that is nowhere (the missing-sample question and its folder chooser).

#include "tests/support/InstrumentFileWriter.h"

#include <string>

namespace windowtest
{
// The panel of every program: 300 x 120, its "Load Instrument" button (control id 3) at (150, 10).
constexpr int kPanelWidth = 300, kPanelHeight = 120;
constexpr int kLoadButtonX = 200, kLoadButtonY = 25;
inline const char* const kLayout = "<Player width=\"300\" height=\"120\">"
                                   "<Label x=\"10\" y=\"10\" width=\"120\" height=\"30\" 2=\"1\" 8=\"Instrument\"/>"
                                   "<Button x=\"150\" y=\"10\" width=\"100\" height=\"30\" 2=\"3\" 8=\"Load\"/></Player>";

constexpr int kPlays = 0, kDamaged = 1, kMissingSample = 2;
inline constexpr const char* kMissingSampleTitle = "Locate Sample Folder for gone.wav";

struct Programs
{
    std::string plays, damaged, missingSample;  // their paths

    const std::string& pathOf (int program) const
    {
        return program == kDamaged ? damaged : program == kMissingSample ? missingSample : plays;
    }
};

// The windows the tests open, in order: the program that opens it (or -1: the panel's "Load
// Instrument" button does) and the title of its own window ("" for the message, which is drawn
// inside the editor).
struct OpenedWindow
{
    const char* what;
    int program;
    const char* ownWindowTitle;
};
inline constexpr OpenedWindow kOpenedWindows[] = {
    { "the load failure message", kDamaged, "" },
    { "the missing-sample question", kMissingSample, kMissingSampleTitle },
    { "the Load Instrument chooser", -1, "Load Instrument" },
};

// Writes the three instruments into folder (which must exist); listed in this order by name.
inline Programs writeWindowOpeningInstruments (const std::string& folder)
{
    InstrumentSpec plays;
    plays.name = "Plays";
    plays.embedded = true;
    plays.layout = kLayout;
    plays.groups.push_back (InstrumentGroupSpec ("Keys", { embeddedZone ("s", EmbeddedSample::int16 (std::vector<int16_t> (4096, 8000))) }));

    InstrumentSpec missing;
    missing.name = "Missing";
    missing.layout = kLayout;
    missing.groups.push_back (InstrumentGroupSpec ("Keys", { plainZone ("gone.wav", 64) }));

    // Cut in the middle: the header reads (so it is listed), the rest is not there.
    auto damaged = encodeInstrument (plays);
    damaged.resize (damaged.size() / 2);

    Programs programs;
    programs.plays = writeInstrumentFile (folder + "/A Plays.tvq", plays);
    programs.damaged = writeBytesToFile (folder + "/B Damaged.tvq", damaged);
    programs.missingSample = writeInstrumentFile (folder + "/C Missing.tvq", missing);
    return programs;
}
} // namespace windowtest
