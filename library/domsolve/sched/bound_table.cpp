// Bound tables by closed-form energy reasoning. An item of height h below
// k can stay in a full band of k units only while the rest of the band,
// k - h units, is covered too, so its useful length is capped by the first
// table's entry for level k - h; items of height k cover the band alone,
// and what is left of the band needs its full energy from the shorter
// items and the slack. Counting heights in blocks of i units tightens
// that: a point of the band holds at most k div i blocks, so its other
// k mod i units come from the heights' remainders and the slack. Under a
// work limit, a search for an actual packing then lowers the entries.
#include "sched/bound_table.h"

#include "kernel/fd_assert.h"
#include "kernel/memory.h"
#include "kernel/quicksort.h"

namespace {

int64_t clamp(__int128 v) { return v > INT64_MAX ? INT64_MAX : v < -INT64_MAX ? -INT64_MAX : static_cast<int64_t>(v); }

// Largest block size tried by the division bound.
constexpr int64_t DIVISOR_MAX = 32;

struct reduced {
  int64_t d, h;
  bool cut;  // the duration was shortened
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

// The three-class bound at level k = 3q + rho (q >= 2, rho < q): counted in
// blocks of q units, a point of the band holds at most three blocks, and an
// item of one block leaves room for two more only beside items of at most
// two; what the blocks cannot cover, rho units a point, comes from the
// heights' remainders and the slack. No bound (INT64_MAX) when k is not of
// that form.
__int128 three_class_bound(const reduced* rs, int32_t nr, int64_t slack, int64_t k) {
  const int64_t q = k / 3;
  if (q < 2 || k >= 4 * q) return INT64_MAX;
  const int64_t rho = k % q;
  __int128 X[4] = {0, 0, 0, 0}, R0 = 0;
  for (int32_t j = 0; j < nr; j++) {
    const int64_t c = rs[j].h / q;
    if (c >= 1 && c <= 3) X[c] += rs[j].d;
    R0 += static_cast<__int128>(rs[j].h % q) * rs[j].d;
  }
  const __int128 E = X[1] - X[2];
  const __int128 P = X[3] + (X[2] < X[1] ? X[2] + E / 3 : X[1]);
  const __int128 R = slack + R0;
  if (rho > 0 && rho * P >= R) return R / rho;
  if (rho > 0 && X[2] >= X[1] && (X[2] - X[1]) * (q + rho) >= R - rho * P) return P + (R - rho * P) / (q + rho);
  if (rho == 0 && X[2] >= X[1] && q * (X[2] - X[1]) >= R) return P + R / q;
  R0 += X[2] < X[1] ? q * (E % 3) : 2 * q * (X[2] - X[1]);
  if (rho > 0) R0 -= rho * P;
  return P + (slack + R0) / k;
}

// The energy bound over the leading items, those too tall to run beside
// the one before them (so no two of them at once): of the ones cut to the
// band their other part can keep, only the largest energies count (two
// when an item may stick out of the band, else one).
__int128 leading_energy_bound(const reduced* rs, int32_t nr, int64_t slack, int64_t k, int counted) {
  int32_t lead = 1;
  while (lead < nr && rs[lead - 1].h + rs[lead].h > k) lead++;
  __int128 sum = slack, top1 = 0, top2 = 0;
  for (int32_t j = 0; j < nr; j++) {
    const __int128 e = static_cast<__int128>(rs[j].d) * rs[j].h;
    if (j >= lead || !rs[j].cut) {
      sum += e;
    } else if (e > top1) {
      top2 = top1;
      top1 = e;
    } else if (e > top2) {
      top2 = e;
    }
  }
  return (sum + top1 + (counted > 1 ? top2 : 0)) / k;
}

// The leading-pairs bound: when at least three leading items are cut and
// none after the second cut one is longer than the shorter of the first
// two, the band is followed through the leading items in order (the uncut
// ones and the first two cut ones), each item's k - h free units taken
// from the slack (grown by the energy of the items after the leading ones)
// for as long as it runs, until the slack runs out. No bound (INT64_MAX)
// otherwise.
__int128 leading_pairs_bound(const reduced* rs, int32_t nr, int64_t slack, int64_t k) {
  int32_t lead = 1;
  while (lead < nr && rs[lead - 1].h + rs[lead].h > k) lead++;
  int32_t cut[2] = {-1, -1}, ncut = 0;
  for (int32_t j = 0; j < lead; j++) {
    if (!rs[j].cut) continue;
    if (ncut < 2) {
      cut[ncut] = j;
    } else {
      const int64_t shorter = rs[cut[0]].d < rs[cut[1]].d ? rs[cut[0]].d : rs[cut[1]].d;
      if (rs[j].d > shorter) return INT64_MAX;
    }
    ncut++;
  }
  if (ncut < 3) return INT64_MAX;
  __int128 sigma = slack, t = 0;
  for (int32_t j = lead; j < nr; j++) sigma += static_cast<__int128>(rs[j].d) * rs[j].h;
  for (int32_t j = 0; j < lead; j++) {
    if (rs[j].cut && j != cut[0] && j != cut[1]) continue;
    const __int128 need = static_cast<__int128>(k - rs[j].h) * rs[j].d;
    if (sigma < need) return t + sigma / (k - rs[j].h);
    sigma -= need;
    t += rs[j].d;
  }
  return t + sigma / k;
}

// The combination bound: the leading items are those before the first
// item, past the first one that fits beside its predecessor, that can share
// a full point with some earlier item (their heights add up to k, or leave
// a rest the first table can fill). They run one after another; before
// each, the trailing items low enough to run beside it give their energy to
// the slack, and an item the slack cannot keep company for its whole
// duration is cut to the time the slack lasts. What is left of the slack
// and of the other items then covers the band at full height.
__int128 combination_bound(const reduced* rs, int32_t nr, int64_t slack, int64_t k, const int64_t* first_row) {
  int32_t fits = 1;
  while (fits < nr && rs[fits - 1].h + rs[fits].h > k) fits++;
  int32_t lead = nr;
  for (int32_t i = fits; i < nr && lead == nr; i++)
    for (int32_t j = 0; j < i; j++) {
      const int64_t both = rs[i].h + rs[j].h;
      if (both == k || (both < k && first_row[k - both - 1] >= 1)) {
        lead = i;
        break;
      }
    }
  __int128 s = slack, e = 0, covered = 0;
  int32_t z = nr - 1;
  for (int32_t i = 0; i < lead; i++) {
    const int64_t h = rs[i].h;
    for (; z >= lead && rs[z].h <= k - h; z--) s += static_cast<__int128>(rs[z].d) * rs[z].h;
    __int128 used = rs[i].d;
    if (used * h + covered + s < k * (e + used)) used = (s - (k * e - covered)) / (k - h);
    e += used;
    covered += used * h;
  }
  __int128 rest = 0;
  for (int32_t l = lead; l <= z; l++) rest += static_cast<__int128>(rs[l].d) * rs[l].h;
  return e + (s + rest + covered - k * e) / k;
}

constexpr __int128 NEVER = static_cast<__int128>(INT64_MAX) * 4;

// The sweep, when every small item fits beside the first medium one: the
// small items all start at 0 (ending shortest first), the medium ones run
// one after another from 0, and a big item is slotted in wherever the room
// it leaves beside itself is less than the room left at that time; the
// slack fills the free room until it runs out. big = [0, i0), medium =
// [i0, j], small = (j, nr); small is scratch for the small items.
__int128 sweep_bound(const reduced* rs, int32_t nr, int32_t i0, int32_t j, int64_t slack, int64_t k,
                     reduced* small) {
  const int32_t ns = nr - j - 1;
  int64_t stacked = 0;
  for (int32_t l = 0; l < ns; l++) {
    small[l] = rs[j + 1 + l];
    stacked += small[l].h;
  }
  fd_quicksort(small, ns, [](const reduced& a, const reduced& b) { return a.d < b.d ? -1 : a.d > b.d ? 1 : 0; });
  __int128 s = slack, t = 0, big_time = 0;
  int32_t medium = i0, next_small = 0, big = 0;
  __int128 medium_end = medium <= j ? rs[medium].d : NEVER;
  for (;;) {
    const int64_t free = k - (medium <= j ? rs[medium].h : 0) - stacked;
    LV_ASSERT(free >= 0);
    if (big < i0 && k - rs[big].h < free) {
      const int64_t beside = k - rs[big].h;
      const __int128 area = static_cast<__int128>(beside) * rs[big].d;
      if (s < area) return t + big_time + s / beside;
      s -= area;
      big_time += rs[big].d;
      big++;
      continue;
    }
    const __int128 small_end = next_small < ns ? small[next_small].d : NEVER;
    const __int128 event = medium_end < small_end ? medium_end : small_end;
    if (event == NEVER) return t + big_time + s / k;
    const __int128 area = free * (event - t);
    if (s < area) return t + big_time + s / free;
    s -= area;
    t = event;
    if (medium_end == event) {
      medium++;
      medium_end = medium <= j ? event + rs[medium].d : NEVER;
    }
    if (small_end == event) stacked -= small[next_small++].h;
  }
}

// The estimates for level k of row r, from the lower levels of the first
// table (already filled), leaving out item excluded (-1: none): out[0] for
// a band items may stick out of to the left, out[1] (when both) for one
// they lie inside. At the top (inner given), an item of half the level is
// capped by the first estimate for that half without it.
void estimates(int64_t slack, int64_t k, int32_t n, const fd_bound_item* items, const int64_t* first_row,
               reduced* rs, reduced* inner, int32_t excluded, bool both, int64_t* out) {
  if (slack < 0) slack = 0;
  __int128 base = 0, energy = slack;
  int32_t nr = 0;
  int64_t tallest = 0;
  for (int32_t j = 0; j < n; j++) {
    const int64_t h = items[j].height, d = items[j].duration;
    if (h > k || j == excluded) continue;
    if (h == k) {
      base += d;
      continue;
    }
    int64_t v = first_row[k - h - 1];
    if (inner != nullptr && 2 * h == k) estimates(slack, h, n, items, first_row, inner, nullptr, j, false, &v);
    if (v <= 0) continue;
    rs[nr++] = reduced{v < d ? v : d, h, v < d};
    energy += static_cast<__int128>(v < d ? v : d) * h;
    if (h > tallest) tallest = h;
  }
  if (nr == 0) {
    out[0] = out[1] = clamp(base + slack / k);
    return;
  }
  // Reordered when an item was cut, so that heights descend again.
  bool any_cut = false;
  for (int32_t j = 0; j < nr; j++) any_cut = any_cut || rs[j].cut;
  if (any_cut)
    fd_quicksort(rs, nr, [](const reduced& a, const reduced& b) {
      if (a.h != b.h) return a.h > b.h ? -1 : 1;
      return a.d > b.d ? -1 : a.d < b.d ? 1 : 0;
    });
  __int128 common = energy / k;
  for (int64_t i = 2; i <= tallest && i <= DIVISOR_MAX; i++) {
    const __int128 b = division_bound(rs, nr, slack, k, i);
    if (b < common) common = b;
  }
  for (int c = 0; c < (both ? 2 : 1); c++) {
    // Big items (the first estimate only) run beside nothing; the medium
    // ones that follow exclude each other; the small ones are the rest.
    int32_t i0 = 0;
    if (c == 0)
      while (i0 < nr - 1 && rs[i0].h + rs[nr - 1].h > k) i0++;
    const int64_t big = i0 > 0 ? rs[0].h : 0;
    int32_t j = i0;
    while (j + 1 < nr && rs[j].h + rs[j + 1].h > k) j++;
    const int64_t first_medium = rs[i0].h;
    int64_t small = 0;
    for (int32_t l = j + 1; l < nr && first_medium + small <= k; l++) small += rs[l].h;
    // No point of the band can be full unless under an item of height k.
    if (first_medium + small + slack < k && slack + big < k) {
      out[c] = clamp(base);
      continue;
    }
    __int128 best = common;
    if (k < first_medium + small) {
      const __int128 bounds[] = {leading_energy_bound(rs, nr, slack, k, c == 0 ? 2 : 1),
                                 three_class_bound(rs, nr, slack, k), leading_pairs_bound(rs, nr, slack, k),
                                 combination_bound(rs, nr, slack, k, first_row)};
      for (__int128 b : bounds)
        if (b < best) best = b;
    } else {
      const __int128 b = sweep_bound(rs, nr, i0, j, slack, k, inner != nullptr ? inner : rs + nr);
      if (b < best) best = b;
    }
    out[c] = clamp(base + best);
  }
  if (!both) out[1] = out[0];
}

// Longest window the refinement searches (points of its usage array).
constexpr int64_t REFINE_WINDOW_MAX = 1024;

// The packing search of one refinement: can the items cover a band of k
// units over [0, len) with at most slack idle? Items are placed in order,
// each left out or at a start (from 1 - duration when cut_left); the work
// counter falls by one per placement tried.
struct packer {
  const fd_bound_item* items;
  int32_t n;
  int64_t k, slack, len;
  bool cut_left;
  int64_t* use;
  int64_t* reach;  // energy the items from each index on can bring at most
  int32_t work;
};

bool pack(packer* p, int32_t i, __int128 covered) {
  const __int128 need = static_cast<__int128>(p->k) * p->len - p->slack;
  if (covered >= need) return true;
  if (i == p->n || covered + p->reach[i] < need) return false;
  const int64_t d = p->items[i].duration, h = p->items[i].height;
  if (h <= p->k)
    for (int64_t x = p->cut_left ? 1 - d : 0; x + d <= p->len; x++) {
      if (--p->work < 0) return false;
      const int64_t a = x < 0 ? 0 : x;
      bool fits = true;
      for (int64_t y = a; y < x + d && fits; y++) fits = p->use[y] + h <= p->k;
      if (!fits) continue;
      for (int64_t y = a; y < x + d; y++) p->use[y] += h;
      const bool ok = pack(p, i + 1, covered + static_cast<__int128>(h) * (x + d - a));
      for (int64_t y = a; y < x + d; y++) p->use[y] -= h;
      if (ok) return true;
      if (p->work < 0) return false;
    }
  return pack(p, i + 1, covered);
}

// The longest band of level k the items cover, searched downwards from
// upper; -1 when the work runs out first.
int64_t refine(const lv_foreign_env* env, const fd_bound_item* items, int32_t n, int64_t k, int64_t slack,
               int64_t upper, bool cut_left, int32_t work) {
  const int64_t floor_len = slack / k;
  if (upper <= floor_len) return upper;
  if (upper > REFINE_WINDOW_MAX) return -1;
  packer p{items, n, k, slack, 0, cut_left, nullptr, nullptr, work};
  p.use = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(upper) * sizeof(int64_t)));
  p.reach = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(n + 1) * sizeof(int64_t)));
  int64_t answer = floor_len;
  for (int64_t len = upper; len > floor_len; len--) {
    p.len = len;
    p.reach[n] = 0;
    for (int32_t i = n - 1; i >= 0; i--) {
      const int64_t d = items[i].duration < len ? items[i].duration : len;
      p.reach[i] = items[i].height <= k ? clamp(static_cast<__int128>(p.reach[i + 1]) + d * items[i].height) : p.reach[i + 1];
    }
    for (int64_t y = 0; y < len; y++) p.use[y] = 0;
    if (pack(&p, 0, 0)) {
      answer = len;
      break;
    }
    if (p.work < 0) {
      answer = -1;
      break;
    }
  }
  fd_free(env, p.use);
  fd_free(env, p.reach);
  return answer;
}

}  // namespace

void fd_profile_task_bounds(const lv_foreign_env* env, int64_t slack, int64_t r, int64_t horizon, int64_t cap,
                            int32_t n, fd_bound_item* items, int64_t* first, int64_t* second, int32_t work,
                            int32_t give_up) {
  if (cap <= 0) return;
  fd_quicksort(items, n, [](const fd_bound_item& a, const fd_bound_item& b) {
    if (a.height != b.height) return a.height > b.height ? -1 : 1;
    if (a.duration != b.duration) return a.duration > b.duration ? -1 : 1;
    return 0;
  });
  const int64_t s = clamp(static_cast<__int128>(slack) + r);
  int64_t* row1 = first + r * cap;
  int64_t* row2 = second + r * cap;
  auto* rs =
      static_cast<reduced*>(fd_temp_alloc(env, static_cast<int64_t>(3 * (n + 1) * sizeof(reduced))));
  int32_t left[2] = {give_up, give_up};  // levels in a row each table may still run out of work
  for (int64_t k = 1; k <= cap; k++) {
    int64_t e[2];
    estimates(s, k, n, items, row1, rs, rs + n + 1, -1, true, e);
    // A band whose items lie inside it is also one they may stick out of.
    if (e[1] > e[0]) e[1] = e[0];
    row1[k - 1] = e[0] < horizon ? e[0] : horizon;
    row2[k - 1] = e[1] < horizon ? e[1] : horizon;
    if (work < 0) continue;
    // The search lowers an entry to the longest band it finds a packing
    // for; one that runs out of work leaves it, and after give_up such
    // levels in a row a table is searched no more.
    int64_t* rows[2] = {row2, row1};
    for (int t = 0; t < 2; t++) {
      if (left[t] <= 0) continue;
      const int64_t found = refine(env, items, n, k, s, rows[t][k - 1], t == 1, work);
      if (found < 0) {
        left[t]--;
      } else {
        left[t] = give_up;
        if (found < rows[t][k - 1]) rows[t][k - 1] = found;
      }
    }
  }
}
