#pragma once

// The demo instruments' skin: a background picture and a player layout whose images block
// carries the knob filmstrip, fader thumb, meter bar, VU strip and switch picture, all drawn by
// SkinCanvas. The same accent colour gives the same bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

struct DemoSkin
{
    std::vector<uint8_t> background;  // PNG, the instrument's background image
    std::string layout;               // the player layout text
};

// accentArgb tints the header line and the lit parts of the pictures; title is the name label's
// text until the editor shows the loaded instrument's name there.
DemoSkin makeDemoSkin (uint32_t accentArgb, const std::string& title);

// Picture sizes, shared with the layout's widget sizes.
constexpr int kDemoPanelWidth = 780, kDemoPanelHeight = 350;
constexpr int kDemoKnobSize = 48, kDemoKnobFrames = 64;
constexpr int kDemoVuSize = 96, kDemoVuFrames = 48;
constexpr int kDemoSwitchWidth = 40, kDemoSwitchHeight = 20;
constexpr int kDemoThumbWidth = 28, kDemoThumbHeight = 40;
constexpr int kDemoMeterWidth = 120, kDemoMeterHeight = 6;
