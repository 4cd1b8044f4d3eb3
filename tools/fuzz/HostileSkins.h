#pragma once

// Skins that once took the host down as the panel opened (a hang, a stack overflow, a read past
// the end, a panel that took seconds to open), each as an instrument would carry it: a layout
// text and a background picture. They seed the skin fuzzer, and the editor and plug-in tests open
// each in a real editor.

#include <cstdint>
#include <string>
#include <vector>

struct HostileSkin
{
    const char* name;
    std::string layout;
    std::vector<uint8_t> background;  // the instrument's background picture; empty: none
    // What the failed-layout message says; empty when the layout reads.
    const char* layoutError;
};

std::vector<HostileSkin> hostileSkins();

// A grey progressive JPEG of width x height pixels whose scans code nothing: one DC scan after
// another, each without data, so the decoder runs over every block once per scan.
std::vector<uint8_t> progressiveJpegOfEmptyScans (int width, int height, int scans);

// text times over, one after another: the deep nestings above, built the same way in tests.
std::string repeatedText (const std::string& text, int times);
