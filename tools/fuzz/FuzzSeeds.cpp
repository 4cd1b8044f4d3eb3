// tessaly_fuzz_seeds <folder>
//
// Writes seed inputs for the two fuzz targets into <folder> (created if needed):
//
//   skin/        inputs of fuzz_layout_skin (a layout text, a zero byte, a background picture):
//                the built-in layout, the demo skin, and the skins that once took the host down
//   instrument/  inputs of fuzz_instrument_file: those skins carried by instrument files
//
// The demo instruments themselves (tessaly_make_demo) are the instrument reader's other seeds.

#include "engine/DefaultPlayerLayout.h"
#include "engine/InstrumentFileEncoder.h"
#include "tools/fuzz/HostileSkins.h"
#include "tools/make_demo/DemoSkin.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

bool writeFile (const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    return out.good();
}

std::vector<uint8_t> skinInput (const std::string& layout, const std::vector<uint8_t>& background)
{
    std::vector<uint8_t> input (layout.begin(), layout.end());
    if (! background.empty())
    {
        input.push_back (0);
        input.insert (input.end(), background.begin(), background.end());
    }
    return input;
}

std::vector<uint8_t> instrumentFile (const std::string& name, const std::string& layout, const std::vector<uint8_t>& background)
{
    InstrumentFileContent content;
    content.name = name;
    content.author = "Gorvane";  // instruments without an author are not listed
    writeDefaultSettingsFields (content.settings);
    content.settings.instrumentColour = 0xff35506b;
    content.image = background;
    content.layout = layout;
    return encodeInstrumentFile (content);
}

// A file name from a case's name: letters and digits, the rest as '-'.
std::string fileNameOf (int index, const std::string& name)
{
    std::string stem = std::to_string (index) + "-";
    for (const char c : name)
        stem += std::isalnum ((unsigned char) c) ? c : '-';
    return stem;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tessaly_fuzz_seeds <folder>\n");
        return 1;
    }
    const fs::path folder (argv[1]);
    std::error_code error;
    fs::create_directories (folder / "skin", error);
    fs::create_directories (folder / "instrument", error);

    struct Seed
    {
        std::string name, layout;
        std::vector<uint8_t> background;
    };
    std::vector<Seed> seeds;
    seeds.push_back ({ "built-in layout", std::string (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes), {} });
    const DemoSkin demo = makeDemoSkin (0xff2b4c6f, "Demo Keys");
    seeds.push_back ({ "demo skin", demo.layout, demo.background });
    for (const HostileSkin& skin : hostileSkins())
        seeds.push_back ({ skin.name, skin.layout, skin.background });

    bool written = true;
    int index = 0;
    for (const Seed& seed : seeds)
    {
        const std::string stem = fileNameOf (++index, seed.name);
        written = writeFile (folder / "skin" / (stem + ".skin"), skinInput (seed.layout, seed.background)) && written;
        written = writeFile (folder / "instrument" / (stem + ".tvq"), instrumentFile (seed.name, seed.layout, seed.background)) && written;
    }
    if (! written)
    {
        std::fprintf (stderr, "tessaly_fuzz_seeds: cannot write into %s\n", folder.c_str());
        return 1;
    }
    std::printf ("wrote %d seeds for each target into %s\n", index, folder.c_str());
    return 0;
}
