// libFuzzer target for the instrument file reader: each input is written to a file and loaded
// into one engine (samples embedded in the input, or missing WAV files whose locations the
// delegate cannot give), then a note is rendered; the header peek reads the same file. Build and
// run with a compiler that has libFuzzer (Debian 12's clang 14 does not take the engine's
// floating-point template parameters; its clang-19 does: apt-get install clang-19
// libclang-rt-19-dev), the cmake command on one line:
//
//     cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
//           -DTESSALY_FUZZ=ON -DTESSALY_SANITIZE=address,undefined -DTESSALY_BUILD_PLUGIN=OFF
//           -DTESSALY_BUILD_TESTS=OFF -DTESSALY_BUILD_BENCHMARKS=OFF
//     ninja -C build-fuzz fuzz_instrument_file tessaly_fuzz_seeds tessaly_make_demo
//     build-fuzz/tools/fuzz/tessaly_fuzz_seeds seeds && build-fuzz/tools/tessaly_make_demo seeds/instrument
//     build-fuzz/tools/fuzz/fuzz_instrument_file -max_len=16384 -rss_limit_mb=4096 corpus/ seeds/instrument/
//
// Without TESSALY_FUZZ (any compiler), fuzz_instrument_file runs the target once over the inputs it
// is given (tools/fuzz/FuzzInputDriver.cpp), as the tests do over the seeds.

#include "engine/MInstrument.h"
#include "engine/TVQDelegate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
struct FuzzDelegate : TVQDelegate
{
    bool reportLoadProgress (float) override { return true; }
    bool spareQuery() override { return true; }
    void groupActivationChanged() override {}
    // An answer that does not exist: exercises the located-zone path and the failure count.
    void locateMissingSample (const std::string&, char* outPath) override { std::snprintf (outPath, 512, "/nonexistent.wav"); }
    void settingsApplied() override {}
    void spareNotification() override {}
};

struct FuzzTarget
{
    FuzzTarget()
    {
        char pattern[] = "/tmp/tessaly-fuzz-XXXXXX";
        const int fd = mkstemp (pattern);
        if (fd < 0)
            std::abort();
        close (fd);
        path = pattern;
        engine.setDelegate (&delegate);
    }

    ~FuzzTarget() { std::remove (path.c_str()); }

    std::string path;
    FuzzDelegate delegate;
    MInstrument engine;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzTarget target;

    FILE* file = std::fopen (target.path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size > 0)
        std::fwrite (data, 1, size, file);
    std::fclose (file);

    std::string text;
    target.engine.readInstrumentHeader (target.path, text, (size & 1) != 0);

    target.engine.setSuspended (true);
    target.engine.loadInstrumentFile (target.path);
    target.engine.setSuspended (false);

    float left[64] = {}, right[64] = {}, third[64] = {}, fourth[64] = {};
    float* channels[] = { left, right, third, fourth };
    target.engine.enqueueMidi (0x90, 0, 60, 100, 0);
    target.engine.enqueueMidi (0x90, 0, 72, 127, 10);
    target.engine.render (channels, 4, 64);
    target.engine.enqueueMidi (0x80, 0, 60, 0, 0);
    target.engine.render (channels, 4, 64);
    return 0;
}
