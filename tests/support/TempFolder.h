#pragma once

// TempFolder owns one freshly created, empty directory under the system's temporary folder and
// removes it with everything in it when it goes out of scope. Tests write their fixtures there.
// Paths are handed out as UTF-8 std::strings, the form the engine takes paths in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TempFolder
{
public:
    // Creates the directory; a test that cannot get one fails loudly (std::runtime_error).
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::filesystem::path& getPath() const { return folder; }
    std::string getPathUtf8() const;

    // UTF-8 path of relativeName inside the folder (nothing is created).
    std::string pathOf (const std::string& relativeName) const;

    // Writes bytes to relativeName inside the folder (creating sub-folders as needed) and returns
    // the file's UTF-8 path. Throws std::runtime_error when the file cannot be written.
    std::string writeFile (const std::string& relativeName, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path folder;
};
