// What one streaming refill costs: reopen the WAV file (with its chunk walk), seek, read a half
// buffer of frames converted to the instrument's sample format, close. Side by side: 16-bit
// into int16 (no conversion), 16-bit and 24-bit into float, 24-bit into int16, and an embedded
// sample (one seek and one block read through an already open file).

#include "engine/EmbeddedSampleHeader.h"
#include "engine/LittleEndian.h"
#include "engine/MEmbeddedSoundFile.h"
#include "engine/MWaveFile.h"
#include "engine/platform/FileOpen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Ten seconds at 44.1 kHz, 441000 frames. Both written files are this long, and every read
// position wraps inside it.
constexpr uint64_t kFileFrames = 10 * 44100;

// Each call creates the folder under the system temporary directory if it is absent. The files
// inside it are rewritten on every run.
std::string benchFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / "tessaly-bench-sample-files";
    std::filesystem::create_directories (folder);
    return folder.string();
}

// A stereo WAV of kFileFrames frames with a "smpl" chunk after the data, as sample libraries
// often store it.
std::string writeWave (int bitsPerSample)
{
    const std::string path = benchFolder() + "/stereo" + std::to_string (bitsPerSample) + ".wav";
    // Two channels times bytes per sample: 16-bit gives 4 bytes a frame, 24-bit gives 6, so
    // dataBytes is 1,764,000 or 2,646,000.
    const uint32_t blockAlign = 2u * (uint32_t) bitsPerSample / 8u;
    const uint32_t dataBytes = (uint32_t) kFileFrames * blockAlign;

    // The sizes in order: 12 for RIFF and WAVE, 24 for the fmt chunk header and its 16-byte body,
    // 8 for the data header, the frames, then 8 for the smpl header and its 60-byte body.
    std::vector<uint8_t> bytes (12 + 24 + 8 + dataBytes + 8 + 60, 0);
    uint8_t* p = bytes.data();
    std::memcpy (p, "RIFF", 4);
    // The RIFF size counts every byte after its own 8-byte header, the trailing smpl chunk
    // included.
    le::writeU32 (p + 4, (uint32_t) bytes.size() - 8);
    std::memcpy (p + 8, "WAVE", 4);
    std::memcpy (p + 12, "fmt ", 4);
    le::writeU32 (p + 16, 16);
    // Format 1 (integer PCM), 2 channels, 44100 Hz. The byte rate is the rate times blockAlign.
    le::writeU16 (p + 20, 1);
    le::writeU16 (p + 22, 2);
    le::writeU32 (p + 24, 44100);
    le::writeU32 (p + 28, 44100 * blockAlign);
    le::writeU16 (p + 32, (uint16_t) blockAlign);
    le::writeU16 (p + 34, (uint16_t) bitsPerSample);
    std::memcpy (p + 36, "data", 4);
    le::writeU32 (p + 40, dataBytes);
    // The sample values only have to vary; the benchmark times reading and converting them, not
    // what they hold.
    for (uint32_t i = 0; i < dataBytes; ++i)
        p[44 + i] = (uint8_t) (i * 131u);
    uint8_t* smpl = p + 44 + dataBytes;
    std::memcpy (smpl, "smpl", 4);
    le::writeU32 (smpl + 4, 60);
    le::writeU32 (smpl + 8 + 12, 60);

    FILE* out = std::fopen (path.c_str(), "wb");
    std::fwrite (bytes.data(), 1, bytes.size(), out);
    std::fclose (out);
    return path;
}

template <typename Sample>
void refillWave (benchmark::State& state, int bitsPerSample)
{
    const std::string path = writeWave (bitsPerSample);
    const uint64_t frames = (uint64_t) state.range (0);
    std::vector<Sample> dest (2 * frames);
    MWaveFile file;
    // One open up front checks that the file parses. Each iteration then reopens it, so the timed
    // cost includes the reopen and its chunk walk.
    if (! file.open (path, nullptr, 0))
    {
        state.SkipWithError ("cannot open the benchmark file");
        return;
    }
    file.close();

    uint64_t start = 0;
    for (auto _ : state)
    {
        file.reopen();
        file.seekFrame (start);
        uint64_t got = 0;
        if constexpr (std::is_same_v<Sample, int16_t>)
            got = file.readInt16 (dest.data(), frames);
        else
            got = file.readFloat (dest.data(), frames);
        file.close();
        benchmark::DoNotOptimize (got);
        benchmark::DoNotOptimize (dest.data());
        // This keeps every seek and read inside the file. For 44100-frame reads the modulus is
        // 396900, so start steps 0, 44100 … 352800 and then wraps to 0. The last read ends at
        // frame 396900.
        start = (start + frames) % (kFileFrames - frames);
    }
    // Counting frames as items makes the reported rate frames per second.
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) frames);
}

void BM_Wave16ToInt16 (benchmark::State& state) { refillWave<int16_t> (state, 16); }
void BM_Wave16ToFloat (benchmark::State& state) { refillWave<float> (state, 16); }
void BM_Wave24ToInt16 (benchmark::State& state) { refillWave<int16_t> (state, 24); }
void BM_Wave24ToFloat (benchmark::State& state) { refillWave<float> (state, 24); }

void BM_EmbeddedFloat (benchmark::State& state)
{
    const std::string path = benchFolder() + "/embedded.bin";
    {
        // The header is followed by zeroed frames of two 4-byte float samples each, so the body
        // size matches header.numFrames.
        std::vector<uint8_t> bytes (kEmbeddedSampleHeaderBytes + kFileFrames * 2 * 4, 0);
        EmbeddedSampleHeader header;
        header.bytesPerSample = 4;
        header.sampleRate = 44100;
        header.numChannels = 2;
        header.numFrames = (int64_t) kFileFrames;
        uint8_t encoded[kEmbeddedSampleHeaderBytes];
        encodeEmbeddedSampleHeader (header, encoded);
        std::memcpy (bytes.data(), encoded, sizeof (encoded));
        FILE* out = std::fopen (path.c_str(), "wb");
        std::fwrite (bytes.data(), 1, bytes.size(), out);
        std::fclose (out);
    }

    // The handle stays open for the whole run and is closed only after the loop. The sample reads
    // through it from offset 0.
    FILE* instrumentFile = openFileUtf8 (path);
    MEmbeddedSoundFile sample;
    if (! sample.open ("", instrumentFile, 0))
    {
        state.SkipWithError ("cannot open the benchmark file");
        return;
    }
    const uint64_t frames = (uint64_t) state.range (0);
    std::vector<float> dest (2 * frames);
    uint64_t start = 0;
    for (auto _ : state)
    {
        sample.seekFrame (start);
        // There is no reopen here, so an iteration is only the seek and one block read, wrapped
        // the same way as in refillWave.
        benchmark::DoNotOptimize (sample.readFloat (dest.data(), frames));
        start = (start + frames) % (kFileFrames - frames);
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) frames);
    std::fclose (instrumentFile);
}
} // namespace

// Half-buffer lengths: a short one and the default of 44100 frames.
BENCHMARK (BM_Wave16ToInt16)->Arg (4096)->Arg (44100);
BENCHMARK (BM_Wave16ToFloat)->Arg (4096)->Arg (44100);
BENCHMARK (BM_Wave24ToInt16)->Arg (4096)->Arg (44100);
BENCHMARK (BM_Wave24ToFloat)->Arg (4096)->Arg (44100);
BENCHMARK (BM_EmbeddedFloat)->Arg (4096)->Arg (44100);
