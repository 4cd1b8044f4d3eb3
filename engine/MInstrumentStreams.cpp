#include "engine/MInstrument.h"

#include "engine/MDSVoice.h"
#include "engine/StreamingThread.h"

#include <chrono>
#include <thread>

// The streaming service of one engine. A pass announces itself like a render (EnginePass), so
// that a suspension, a structural change or the destructor waits for it, and no pass runs on a
// paused or suspended engine: requests posted meanwhile stay counted and are served by the first
// pass after the engine resumes.

void MInstrument::serviceStreams()
{
    EnginePass pass (*this);
    if (! pass.entered())
        return;

    // One pass at a time: voices of one zone read through the zone's one sample file, and a
    // test thread driving passes may meet the streaming thread woken by an earlier signal.
    const std::lock_guard<std::mutex> onePassAtATime (streamServiceMutex);

    // An instrument that does not stream has a pool without streaming voices: the pool is built
    // from the streaming switch by the same load that sets it. Going by the pool, the pass reads
    // no field of the settings record, which loads and state restores may overwrite whole.
    //
    // Voices in pool order, each with every fill it has pending. A voice is served by its count,
    // not by its active flag: a fresh start posts its request just before it marks itself active.
    for (MDSVoice* voice : voicePool.streamingVoices())
        voice->serviceRefills();
}

void MInstrument::waitForStreamRefills (std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        bool pending = false;
        for (const MDSVoice* voice : voicePool.streamingVoices())
            pending = pending || voice->pendingRefills() > 0;
        if (! pending || std::chrono::steady_clock::now() >= deadline)
            return;
        signalStreamThread();
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
}
