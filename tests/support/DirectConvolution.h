#pragma once

// The slow, obvious reference for the convolvers: y[i] = sum of h[j] x[i - j], in double.

#include <cstddef>
#include <vector>

inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < h.size() && j <= i; ++j)
            y[i] += (double) h[j] * (double) x[i - j];
    return y;
}
