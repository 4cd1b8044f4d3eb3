// The main of a fuzz target built without libFuzzer (a compiler without -fsanitize=fuzzer, such
// as GCC in the sanitizer build): runs LLVMFuzzerTestOneInput once on each file named and on each
// file directly inside each folder named, in name order, as libFuzzer runs a target over given
// inputs. Arguments starting with '-' (libFuzzer's options, such as -runs=0) are passed over, so
// one command line serves both builds. A fault ends the program through the sanitizer; the exit
// code is 1 when an input could not be read or none was given.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-')
            continue;
        const fs::path named (argv[i]);
        if (fs::is_directory (named))
        {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator (named))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
            std::sort (files.begin(), files.end());
            inputs.insert (inputs.end(), files.begin(), files.end());
        }
        else
        {
            inputs.push_back (named);
        }
    }
    if (inputs.empty())
    {
        std::fprintf (stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 1;
    }

    for (const auto& input : inputs)
    {
        std::ifstream in (input, std::ios::binary);
        if (! in)
        {
            std::fprintf (stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::printf ("running %s (%zu bytes)\n", input.c_str(), bytes.size());
        std::fflush (stdout);
        LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    }
    std::printf ("ran %zu inputs\n", inputs.size());
    return 0;
}
