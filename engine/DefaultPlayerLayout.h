#pragma once

// The player layout text a new instrument carries: a 593 x 242 panel with two labels, a
// keyboard, six knobs, a button and two level meters. 1036 bytes of text and a terminating zero.

#include <cstddef>

constexpr size_t kDefaultPlayerLayoutBytes = 1036;
extern const char kDefaultPlayerLayout[kDefaultPlayerLayoutBytes + 1];
