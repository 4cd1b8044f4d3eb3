#pragma once

// Opening files by path and positioning in them with 64-bit offsets. The engine receives every
// path as UTF-8 bytes and opens files only through openFileUtf8, so that sample files and
// instrument files with non-ASCII or long names open the same way on every platform.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Opens the file at utf8Path for reading in binary mode ("rb"). Returns the stream, or null
// when the path is empty, contains a zero byte, names a directory or does not open. There is no
// length limit of our own. The caller owns the stream and closes it with fclose.
// allocates: the C runtime's stream buffer (and, on Windows, the wide path)
FILE* openFileUtf8 (const std::string& utf8Path);

// Owns a stream from openFileUtf8 and closes it when it goes.
struct FileCloser
{
    void operator() (FILE* file) const noexcept
    {
        if (file != nullptr)
            std::fclose (file);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// fseek/ftell with 64-bit positions. fileSeek64 returns 0 on success; fileTell64 returns -1 on
// failure.
int fileSeek64 (FILE* file, int64_t offset, int origin);
int64_t fileTell64 (FILE* file);

// Length in bytes of a file opened for reading (bytes still buffered in a stream being written
// are not counted); -1 when it cannot be determined. The stream's position is left as it was.
int64_t fileLength64 (FILE* file);
