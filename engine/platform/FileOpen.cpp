#include "engine/platform/FileOpen.h"

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <climits>
 #include <io.h>
#else
 #include <sys/stat.h>
#endif

namespace
{
bool isUsablePath (const std::string& utf8Path)
{
    // A zero byte would silently cut the path short and open a different file.
    return ! utf8Path.empty() && utf8Path.find ('\0') == std::string::npos;
}
} // namespace

#ifdef _WIN32

FILE* openFileUtf8 (const std::string& utf8Path)
{
    if (! isUsablePath (utf8Path) || utf8Path.size() > (size_t) INT_MAX)
        return nullptr;

    const int inputBytes = (int) utf8Path.size();
    const int units = MultiByteToWideChar (CP_UTF8, 0, utf8Path.data(), inputBytes, nullptr, 0);
    if (units <= 0)
        return nullptr;

    // Sized from the conversion itself, so long paths are converted whole rather than cut.
    std::wstring widePath ((size_t) units, L'\0');
    if (MultiByteToWideChar (CP_UTF8, 0, utf8Path.data(), inputBytes, widePath.data(), units) != units)
        return nullptr;

    return _wfopen (widePath.c_str(), L"rb");
}

int fileSeek64 (FILE* file, int64_t offset, int origin)
{
    return file != nullptr ? _fseeki64 (file, offset, origin) : -1;
}

int64_t fileTell64 (FILE* file)
{
    return file != nullptr ? (int64_t) _ftelli64 (file) : -1;
}

int64_t fileLength64 (FILE* file)
{
    return file != nullptr ? (int64_t) _filelengthi64 (_fileno (file)) : -1;
}

#else

FILE* openFileUtf8 (const std::string& utf8Path)
{
    if (! isUsablePath (utf8Path))
        return nullptr;

    // "e": close-on-exec, so a host that spawns processes does not hand them our sample files.
    FILE* file = std::fopen (utf8Path.c_str(), "rbe");
    if (file == nullptr)
        return nullptr;

    // POSIX opens a directory for reading; treat it as the missing file it is for us.
    struct stat info {};
    if (fstat (fileno (file), &info) != 0 || S_ISDIR (info.st_mode))
    {
        std::fclose (file);
        return nullptr;
    }
    return file;
}

int fileSeek64 (FILE* file, int64_t offset, int origin)
{
    static_assert (sizeof (off_t) == 8, "64-bit file offsets required");
    return file != nullptr ? fseeko (file, (off_t) offset, origin) : -1;
}

int64_t fileTell64 (FILE* file)
{
    return file != nullptr ? (int64_t) ftello (file) : -1;
}

int64_t fileLength64 (FILE* file)
{
    // One query, and the stream's position and buffer stay as they were.
    struct stat info {};
    if (file == nullptr || fstat (fileno (file), &info) != 0)
        return -1;
    return (int64_t) info.st_size;
}

#endif
