// Bound tables by closed-form energy reasoning. An item of height h below
// k can stay in a full band of k units only while the rest of the band,
// k - h units, is covered too, so its useful length is capped by the first
// table's entry for level k - h; items of height k cover the band alone,
// and what is left of the band needs its full energy from the shorter
// items and the slack. Counting heights in blocks of i units tightens
// that: a point of the band holds at most k div i blocks, so its other
// k mod i units come from the heights' remainders and the slack.
#include "sched/bound_table.h"

#include "kernel/memory.h"
#include "kernel/quicksort.h"

namespace {

int64_t clamp(__int128 v) { return v > INT64_MAX ? INT64_MAX : v < -INT64_MAX ? -INT64_MAX : static_cast<int64_t>(v); }

// Largest block size tried by the division bound.
constexpr int64_t DIVISOR_MAX = 32;

struct reduced {
  int64_t d, h;
};

// The division bound for block size i over the reduced items.
__int128 division_bound(const reduced* rs, int32_t nr, int64_t slack, int64_t k, int64_t i) {
  const int64_t q = k / i, rho = k % i;
  __int128 A = 0, R = slack;
  for (int32_t j = 0; j < nr; j++) {
    A += static_cast<__int128>(rs[j].h / i) * rs[j].d;
    R += static_cast<__int128>(rs[j].h % i) * rs[j].d;
  }
  const __int128 t = A / q;
  if (rho == 0) return t + (R + i * (A % q)) / k;
  if (rho * t < R) return t + (R + i * (A % q) - rho * t) / k;
  return R / rho;
}

// The estimate for level k of row r, from the lower levels of the first
// table (already filled).
int64_t estimate(int64_t slack, int64_t k, int32_t n, const fd_bound_item* items, const int64_t* first_row,
                 reduced* rs) {
  if (slack < 0) slack = 0;
  __int128 base = 0, energy = slack;
  int32_t nr = 0;
  int64_t tallest = 0;
  for (int32_t j = 0; j < n; j++) {
    const int64_t h = items[j].height, d = items[j].duration;
    if (h > k) continue;
    if (h == k) {
      base += d;
      continue;
    }
    const int64_t v = first_row[k - h - 1];
    if (v <= 0) continue;
    rs[nr++] = reduced{v < d ? v : d, h};
    energy += static_cast<__int128>(v < d ? v : d) * h;
    if (h > tallest) tallest = h;
  }
  __int128 best = energy / k;
  for (int64_t i = 2; i <= tallest && i <= DIVISOR_MAX; i++) {
    const __int128 b = division_bound(rs, nr, slack, k, i);
    if (b < best) best = b;
  }
  return clamp(base + best);
}

}  // namespace

void fd_profile_task_bounds(const lv_foreign_env* env, int64_t slack, int64_t r, int64_t horizon, int64_t cap,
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
  auto* rs = static_cast<reduced*>(fd_temp_alloc(env, static_cast<int64_t>(n + 1) * 16));
  for (int64_t k = 1; k <= cap; k++) {
    int64_t e = estimate(s, k, n, items, row1, rs);
    if (e > horizon) e = horizon;
    row1[k - 1] = e;
    row2[k - 1] = e;
  }
}
