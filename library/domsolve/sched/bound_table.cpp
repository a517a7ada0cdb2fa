// Bound tables by closed-form energy reasoning. An item of height h below
// k can stay in a full band of k units only while the rest of the band,
// k - h units, is covered too, so its useful length is capped by the first
// table's entry for level k - h; items of height k cover the band alone,
// and what is left of the band needs its full energy from the shorter
// items and the slack.
#include "sched/bound_table.h"

#include "kernel/memory.h"
#include "kernel/quicksort.h"

namespace {

int64_t clamp(__int128 v) { return v > INT64_MAX ? INT64_MAX : v < -INT64_MAX ? -INT64_MAX : static_cast<int64_t>(v); }

// The estimate for level k of row r, from the lower levels of the first
// table (already filled).
int64_t estimate(int64_t slack, int64_t k, int32_t n, const fd_bound_item* items, const int64_t* first_row) {
  __int128 base = 0, energy = slack < 0 ? 0 : slack;
  for (int32_t j = 0; j < n; j++) {
    const int64_t h = items[j].height, d = items[j].duration;
    if (h > k) continue;
    if (h == k) {
      base += d;
      continue;
    }
    const int64_t v = first_row[k - h - 1];
    if (v <= 0) continue;
    energy += static_cast<__int128>(v < d ? v : d) * h;
  }
  return clamp(base + energy / k);
}

}  // namespace

void fd_profile_task_bounds(const lv_foreign_env*, int64_t slack, int64_t r, int64_t horizon, int64_t cap,
                            int32_t n, fd_bound_item* items, int64_t* first, int64_t* second, int32_t, int32_t) {
  if (cap <= 0) return;
  fd_quicksort(items, n, [](const fd_bound_item& a, const fd_bound_item& b) {
    if (a.height != b.height) return a.height > b.height ? -1 : 1;
    if (a.duration != b.duration) return a.duration > b.duration ? -1 : 1;
    return 0;
  });
  const int64_t s = clamp(static_cast<__int128>(slack) + r);
  int64_t* row1 = first + r * cap;
  int64_t* row2 = second + r * cap;
  for (int64_t k = 1; k <= cap; k++) {
    int64_t e = estimate(s, k, n, items, row1);
    if (e > horizon) e = horizon;
    row1[k - 1] = e;
    row2[k - 1] = e;
  }
}
