// Bound tables from fixed rectangles: for every capacity level k, how long
// a band of k units can be kept fully covered by the items together with a
// slack energy. An item may run on past the band's end; the first table
// also lets an item start before the band and be cut at its start, the
// second does not.
#pragma once

#include <cstdint>

#include "kernel/runtime.h"

// An item: duration and height (both at least 1), and a word of its own.
struct fd_bound_item {
  int64_t duration;
  int64_t height;
  int64_t cut;
};

// Fills row r (entries r * cap + k - 1, k = 1..cap) of both tables for
// slack + r, every entry capped at the horizon; the items are reordered.
// Nothing is done when cap <= 0.
void fd_profile_task_bounds(const lv_foreign_env* env, int64_t slack, int64_t r, int64_t horizon, int64_t cap,
                            int32_t n, fd_bound_item* items, int64_t* first, int64_t* second, int32_t work,
                            int32_t give_up);
