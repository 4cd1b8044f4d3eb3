#include "engine/MDSVoice.h"

#include "engine/InstrumentSettings.h"

#include <new>

MDSVoice::MDSVoice() : mutex (createMutex())
{
}

MDSVoice::~MDSVoice()
{
    freeHalfBuffers();
    closeHandle (mutex);
}

void MDSVoice::freeHalfBuffers() noexcept
{
    for (auto*& half : floatHalves)
    {
        delete[] half;
        half = nullptr;
    }
    for (auto*& half : int16Halves)
    {
        delete[] half;
        half = nullptr;
    }
}

bool MDSVoice::allocateHalfBuffers (const InstrumentSettings& engineSettings)
{
    freeHalfBuffers();

    const int32_t frames = loadRelaxed (engineSettings.bufferFrames);
    if (frames <= 0)
        return false;

    const auto samples = (size_t) frames * 2;
    if (loadRelaxed (engineSettings.use16Bit) != 0)
    {
        int16Halves[0] = new (std::nothrow) int16_t[samples]();
        int16Halves[1] = new (std::nothrow) int16_t[samples]();
    }
    else
    {
        floatHalves[0] = new (std::nothrow) float[samples]();
        floatHalves[1] = new (std::nothrow) float[samples]();
    }

    const bool ok = (int16Halves[0] != nullptr && int16Halves[1] != nullptr)
                 || (floatHalves[0] != nullptr && floatHalves[1] != nullptr);
    if (! ok)
        freeHalfBuffers();
    return ok;
}
