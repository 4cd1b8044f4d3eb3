/*
 * Creates one uniquely named directory under the system temporary folder and deletes it, with its
 * contents, in the destructor. On Windows it tries random names; elsewhere mkdtemp picks the name
 * and creates the directory in one step. Every path goes in and out as UTF-8 through the two
 * helpers, so non-ASCII names survive on both platforms. writeFile creates any missing sub-folders
 * before it opens the file and reports a failed open, write or close as an exception.
 */
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
 #include <random>
#else
 #include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{
// Copies each byte into a char8_t string so the path decodes it as UTF-8 rather than in the
// locale's narrow encoding.
fs::path fromUtf8 (const std::string& utf8)
{
    return fs::path (std::u8string (utf8.begin(), utf8.end()));
}

std::string toUtf8 (const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string (s.begin(), s.end());
}
} // namespace

TempFolder::TempFolder()
{
    std::error_code error;
    const fs::path base = fs::temp_directory_path (error);
    if (error)
        throw std::runtime_error ("TempFolder: no temporary directory");

#ifdef _WIN32
    std::random_device random;
    // create_directory returns false when the name already exists, so a collision moves on to the
    // next random number; after 100 failures folder stays empty and the check below throws.
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
    {
        const fs::path candidate = base / ("tessaly-test-" + std::to_string (random()));
        if (fs::create_directory (candidate, error))
            folder = candidate;
    }
#else
    std::string pattern = toUtf8 (base / "tessaly-test-XXXXXX");
    // mkdtemp overwrites the six X's in the buffer in place, so pattern then holds the created
    // directory's real name.
    if (mkdtemp (pattern.data()) != nullptr)
        folder = fromUtf8 (pattern);
#endif

    if (folder.empty())
        throw std::runtime_error ("TempFolder: cannot create a temporary directory");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all (folder, ignored);
}

std::string TempFolder::getPathUtf8() const { return toUtf8 (folder); }

std::string TempFolder::pathOf (const std::string& relativeName) const
{
    return toUtf8 (folder / fromUtf8 (relativeName));
}

std::string TempFolder::writeFile (const std::string& relativeName, const std::vector<uint8_t>& bytes) const
{
    const fs::path target = folder / fromUtf8 (relativeName);
    std::error_code ignored;
    // Errors are ignored here; a parent that could not be made shows up as the open below failing.
    fs::create_directories (target.parent_path(), ignored);

#ifdef _WIN32
    FILE* file = _wfopen (target.c_str(), L"wb");
#else
    FILE* file = std::fopen (target.c_str(), "wb");
#endif
    if (file == nullptr)
        throw std::runtime_error ("TempFolder: cannot write " + toUtf8 (target));

    // An empty vector skips fwrite and still leaves an empty file.
    const size_t written = bytes.empty() ? 0 : std::fwrite (bytes.data(), 1, bytes.size(), file);
    // The close is checked too, since buffered bytes may fail to reach the disk only when the file
    // is closed.
    const bool closed = std::fclose (file) == 0;
    if (written != bytes.size() || ! closed)
        throw std::runtime_error ("TempFolder: short write to " + toUtf8 (target));

    return toUtf8 (target);
}
