#include "engine/MInstrument.h"

// The instrument-file reader is not built yet: every load fails and every header reads as
// unreadable (colour 0, text untouched), which callers already handle as a damaged file.

bool MInstrument::loadInstrumentFile (const std::string&)
{
    return false;
}

int32_t MInstrument::readInstrumentHeader (const std::string&, std::string&, bool)
{
    return 0;
}
