// The platform layer where Windows differs from POSIX: the C runtime's table of open streams,
// the module's file name as UTF-8, and paths handed to the C runtime as wide strings. Built only
// by the Windows cross-build and run under Wine.

#include "engine/platform/FileOpen.h"
#include "engine/platform/Platform.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace
{
std::string utf8FromWide (const std::wstring& wide)
{
    const int bytes = WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), nullptr, 0, nullptr, nullptr);
    std::string text ((size_t) bytes, '\0');
    WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), text.data(), bytes, nullptr, nullptr);
    return text;
}
} // namespace

TEST (WindowsPlatformTest, ModulePathIsTheProgramLinkingTheEngineAsUtf8)
{
    // Linked statically into this program, the engine's module is the program itself.
    std::wstring wide (32768, L'\0');
    wide.resize (GetModuleFileNameW (nullptr, wide.data(), (DWORD) wide.size()));
    ASSERT_FALSE (wide.empty());

    const auto path = currentModulePath();
    EXPECT_EQ (path, utf8FromWide (wide));
    EXPECT_TRUE (std::filesystem::path (std::u8string (path.begin(), path.end())).is_absolute()) << path;
    EXPECT_TRUE (path.ends_with ("windows_platform_tests.exe")) << path;
}

TEST (WindowsPlatformTest, OpenFileLimitRaisesTheRuntimeTableAndNeverLowersIt)
{
    const int raised = raiseOpenFileLimit (2048);
    EXPECT_EQ (raised, 2048);
    EXPECT_EQ (_getmaxstdio(), raised);

    // Smaller requests keep the limit; requests past the runtime's maximum keep it too.
    EXPECT_EQ (raiseOpenFileLimit (512), raised);
    EXPECT_EQ (raiseOpenFileLimit (1 << 20), raised);
    EXPECT_EQ (_getmaxstdio(), raised);

    // The raised limit is real: more streams than the runtime's default 512 open at once.
    TempFolder folder;
    const auto path = folder.writeFile ("shared.bin", { 7 });
    std::vector<FILE*> streams;
    for (int i = 0; i < 1000; ++i)
    {
        FILE* file = openFileUtf8 (path);
        if (file == nullptr)
            break;
        streams.push_back (file);
    }
    EXPECT_EQ (streams.size(), 1000u);
    for (FILE* file : streams)
        std::fclose (file);
}

TEST (WindowsPlatformTest, Utf8PathsOpenTheFilesTheirWideNamesName)
{
    // Each name differs from the others only outside ASCII, so a lossy conversion through the
    // ANSI code page would open the wrong file or none.
    TempFolder folder;
    struct Row
    {
        const char* name;
        uint8_t byte;
    };
    const Row rows[] = { { "Klänge/a.bin", 1 }, { "Klange/a.bin", 2 }, { "音色/ピアノ.bin", 3 }, { "音色/ギター.bin", 4 },
                         { "emoji-\xF0\x9F\x8E\xB9.bin", 5 } };
    for (const auto& row : rows)
        folder.writeFile (row.name, { row.byte });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FILE* file = openFileUtf8 (folder.pathOf (row.name));
        ASSERT_NE (file, nullptr);
        EXPECT_EQ (std::fgetc (file), row.byte);
        std::fclose (file);
    }

    // A byte sequence that is not UTF-8 names no file.
    EXPECT_EQ (openFileUtf8 (folder.getPathUtf8() + "/Kl\xE4nge/a.bin"), nullptr);
}
