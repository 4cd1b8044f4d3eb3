/*
 * Derives the name shown for a sample from the last component of its path.
 */
#include "engine/MSoundFile.h"

const std::string& MSoundFile::getFileName()
{
    const std::string& path = getPath();
    const size_t separator = path.find_last_of ("/\\");
    if (separator != std::string::npos)
        fileName = path.substr (separator + 1);
    return fileName;
}
