// What the benchmarks make of their per-iteration figures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarvo::bench {

// The median of a benchmark's per-iteration figures: an iteration the machine's other work held up moves it
// little.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace tarvo::bench
