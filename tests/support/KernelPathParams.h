#pragma once

// Tests that run once per kernel path: the path's name in the test name and in messages.

#include "effects/audiofft/KernelPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace audiofft
{
inline void PrintTo (KernelPath path, std::ostream* os) { *os << kernelPathName (path); }
} // namespace audiofft

inline std::string kernelPathTestName (const ::testing::TestParamInfo<audiofft::KernelPath>& info)
{
    return audiofft::kernelPathName (info.param);
}

// Skips the test on a processor (or a build) without the path.
#define TESSALY_SKIP_UNLESS_AVAILABLE(path)                                                 \
    if (! audiofft::isKernelPathAvailable (path))                                          \
    GTEST_SKIP() << "no " << audiofft::kernelPathName (path) << " path here"
