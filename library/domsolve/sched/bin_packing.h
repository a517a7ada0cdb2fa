// The bin-packing propagator's pure parts, for its tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether no subset of the sizes row[0..width) (non-increasing, ending at
// the first entry <= 0), the entry at skip left out, sums to a value in
// [p, q]. When there is none: true, *low a subset sum below p and *high one
// above q. False does not promise a subset.
bool bin_packing_no_sum_skip(const int64_t* row, size_t width, size_t skip, int64_t p, int64_t q, int64_t* low,
                             int64_t* high);
bool bin_packing_no_sum(const int64_t* row, size_t width, int64_t p, int64_t q, int64_t* low, int64_t* high);

// False when the sizes[0..count) (each at most t) cannot go into the given
// number of bins of capacity t.
bool bin_packing_count_fits(const int64_t* sizes, int64_t count, int64_t t, int64_t bins);
