// Bound tables by closed-form energy reasoning. An item of height h below
// k can stay in a full band of k units only while the rest of the band,
// k - h units, is covered too, so its useful length is capped by the first
// table's entry for level k - h; items of height k cover the band alone,
// and what is left of the band needs its full energy from the shorter
// items and the slack. Counting heights in blocks of i units tightens
// that: a point of the band holds at most k div i blocks, so its other
// k mod i units come from the heights' remainders and the slack. Under a
// work limit, a search for an actual packing along a profile then lowers
// the entries.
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
    if (inner != nullptr && 2 * h == k) {
      int64_t half[2];  // the callee writes both estimates
      estimates(slack, h, n, items, first_row, inner, nullptr, j, false, half);
      v = half[0];
    }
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

// The packing search of one refinement, along a profile over
// [lowest, upper): the sweep point is the smallest candidate start of the
// items not placed; the first such item (in item order) is placed there or
// moved on to the next point it fits at. The band is [0, ...) and may
// also grow to the left of 0 when items may stick out there. best only
// ever takes lengths that the placed items and the slack reach.
struct search_item {
  int64_t len, h, start;
  bool placed;
};

struct search_choice {
  int32_t item;
  bool placed;    // else moved on from start
  int64_t start;  // where it was placed, or its candidate start before the move
};

struct band_search {
  const lv_foreign_env* env;
  int64_t k, slack, upper, lowest, best;
  bool cut_left;
  const int64_t* first_row;  // the first table's entries of lower levels
  int32_t work;
  search_item* items;
  int32_t m;
  int64_t* use;  // profile heights at lowest .. upper - 1
  search_choice* stack;
  int32_t depth;

  int64_t height(int64_t x) const { return x < lowest || x >= upper ? 0 : use[x - lowest]; }

  void lay(const search_item& it, int64_t x, int64_t sign) {
    const int64_t end = x + it.len < upper ? x + it.len : upper;
    for (int64_t y = x; y < end; y++) use[y - lowest] += sign * it.h;
  }

  // The next point after x at which the item fits, or upper; an item that
  // would still start before 0 starts at 0 when it fills point -1 exactly.
  int64_t move_on(const search_item& it, int64_t x) const {
    int64_t y = x + 1;
    while (y < upper && height(y) + it.h > k) y++;
    if (cut_left && y < 0 && height(-1) + it.h == k) y = 0;
    return y;
  }

  // How far a band from 0 reaches with the slack sigma over the free room
  // of the profile from p on (and, when items may stick out, to the left of
  // 0, the cheaper side first).
  int64_t reach(int64_t p, __int128 sigma) const {
    int64_t right = p > 0 ? p : 0, left = 0;
    __int128 spent = 0;
    for (;;) {
      const bool can_right = right < upper, can_left = cut_left && left - 1 >= lowest;
      if (!can_right && !can_left) return right - left;
      const int64_t free_right = can_right ? k - height(right) : INT64_MAX;
      const int64_t free_left = can_left ? k - height(left - 1) : INT64_MAX;
      const bool go_left = can_left && free_left <= free_right;
      spent += go_left ? free_left : free_right;
      if (spent > sigma) return right - left;
      if (go_left)
        left--;
      else
        right++;
    }
  }

  int64_t run();
  bool node();
};

// What the items not placed add when those up to index split are laid one
// after another from p and the others all at p, with slack sigma.
int64_t greedy_completion(band_search* b, int64_t p, int32_t split, __int128 sigma) {
  int64_t x = p;
  for (int32_t j = 0; j < b->m; j++) {
    const search_item& it = b->items[j];
    if (it.placed) continue;
    b->lay(it, j <= split ? x : p, 1);
    if (j <= split) x += it.len;
  }
  const int64_t r = b->reach(p, sigma);
  x = p;
  for (int32_t j = 0; j < b->m; j++) {
    const search_item& it = b->items[j];
    if (it.placed) continue;
    b->lay(it, j <= split ? x : p, -1);
    if (j <= split) x += it.len;
  }
  return r;
}

// One node: false to go on to the next node, true at a dead end.
bool band_search::node() {
  int64_t p = upper;
  for (int32_t j = 0; j < m; j++)
    if (!items[j].placed && items[j].start < p) p = items[j].start;
  if (p >= upper) return true;
  const int64_t W = height(p);
  __int128 M = slack;
  int64_t N = k;
  if (p >= 0) {
    // The band before p is paid from the slack.
    __int128 before = 0;
    for (int64_t x = 0; x < p; x++) before += k - height(x);
    if (before > slack) return true;
    M = slack - before;
    N = 0;
    for (int32_t j = 0; j < m; j++)
      if (!items[j].placed && items[j].start == p && W + items[j].h <= k) N += items[j].h;
    // A band that may start to the left of 0 is counted from 0 only when
    // some item covers -1.
    if (cut_left && height(-1) == 0) return true;
  }
  if (M < k - N - W) return true;
  int32_t l = 0;
  while (items[l].placed || items[l].start != p) l++;
  search_item& L = items[l];
  bool move = W + L.h > k || (p > 0 && height(p - 1) + L.h <= k) || (p < 0 && height(-1) + L.h == k);
  // A later item placed earlier that L could take the place of.
  for (int32_t j = l + 1; j < m && !move; j++) {
    const search_item& o = items[j];
    if (!o.placed || o.len > L.len || o.start + L.len > p) continue;
    bool fits = true;
    for (int64_t x = o.start; x < o.start + L.len && fits; x++)
      fits = height(x) - (x < o.start + o.len ? o.h : 0) + L.h <= k;
    move = fits;
  }
  if (move) {
    stack[depth++] = search_choice{l, false, p};
    L.start = move_on(L, p);
    return false;
  }
  if (cut_left && height(-1) == k) return true;
  if (p > 0) {
    // An item of length 1 that fits before p: the same band with it there
    // is searched elsewhere.
    int32_t last = m - 1;
    while (last >= 0 && items[last].placed) last--;
    for (int32_t j = 0; j < m && last >= 0; j++) {
      const search_item& o = items[j];
      if (o.placed || o.len != 1 || (j != last && o.len > items[last].len && o.h > items[last].h)) continue;
      for (int64_t x = 0; x < p; x++)
        if (height(x) + o.h <= k) return true;
    }
  }
  lay(L, p, 1);
  L.placed = true;
  stack[depth++] = search_choice{l, true, p};
  if (p >= 0) {
    // Closing: the items left laid one after another from p while the next
    // cannot stand beside the one before, the rest stacked at p.
    int64_t H1 = -1, Z = 0, sequence = 0, previous = 0;
    int32_t split = -1;
    bool sequential = true, closes = true;
    for (int32_t j = 0; j < m && closes; j++) {
      const search_item& o = items[j];
      if (o.placed) continue;
      if (H1 < 0) {
        H1 = o.h;
      } else {
        const int64_t v = p + sequence + o.len - 1;
        if (!sequential || height(v) + previous + o.h <= k) {
          Z += o.h;
          sequential = false;
        }
      }
      if (height(p) + H1 + Z > k) closes = false;
      if (sequential) {
        sequence += o.len;
        split = j;
      }
      previous = o.h;
    }
    if (closes) {
      const int64_t g = greedy_completion(this, p, split, M);
      if (g > best) best = g;
      return true;
    }
    // The band above the profile at p cannot outlast the step at p.
    const int64_t Wp = height(p);
    if (Wp < k) {
      int64_t i = p + 1;
      while (i < upper && height(i) == Wp) i++;
      const int64_t E = first_row[k - Wp - 1];
      if (E < i - p && p + E <= best) return true;
    }
    // Energy up to the next candidate start after p + 1.
    int64_t e = INT64_MAX;
    for (int32_t j = 0; j < m; j++)
      if (!items[j].placed && items[j].start > p + 1 && items[j].start < e) e = items[j].start;
    if (e != INT64_MAX && e <= best) {
      __int128 have = M;
      for (int64_t x = p; x < e; x++) have += height(x);
      const int64_t room = k - height(e - 1);
      for (int32_t j = 0; j < m; j++) {
        const search_item& o = items[j];
        if (!o.placed && o.start < e && o.h <= room) have += static_cast<__int128>(o.h) * (o.len < e - p ? o.len : e - p);
      }
      if (have < static_cast<__int128>(k) * (e - p)) return true;
    }
  }
  const int64_t y = reach(p, M);
  if (y > best) best = y;
  return false;
}

// The longest band found, or upper when the work runs out.
int64_t band_search::run() {
  for (;;) {
    if (!node()) continue;
    if (best >= upper) return upper;
    if (--work < 0) return upper;
    for (;;) {
      if (depth == 0) return best;
      search_choice& c = stack[depth - 1];
      search_item& it = items[c.item];
      if (!c.placed) {
        it.start = c.start;
        depth--;
        continue;
      }
      lay(it, c.start, -1);
      it.placed = false;
      c.placed = false;
      it.start = move_on(it, c.start);
      break;
    }
  }
}

// The longest band of level k the items cover, searched between floor and
// upper; -1 when the work runs out. Only items that can be at a full point
// take part: those of height k and those whose rest of the band the first
// table can fill. When the items lie inside the band, the ones of height k
// are left out of the search and their durations added: taken out of a
// band, they leave pieces that close up into one band of the others.
int64_t refine(const lv_foreign_env* env, const fd_bound_item* all, int32_t n, int64_t k, int64_t slack,
               int64_t upper, int64_t floor, bool cut_left, const int64_t* first_row, int32_t work) {
  auto* items = static_cast<search_item*>(fd_malloc(env, static_cast<size_t>(n + 1) * sizeof(search_item)));
  int32_t m = 0;
  int64_t base = 0, longest = 0;
  for (int32_t i = 0; i < n; i++) {
    const int64_t h = all[i].height, d = all[i].duration;
    if (h > k || (h < k && first_row[k - h - 1] < 1)) continue;
    if (h == k && !cut_left) {
      base = clamp(static_cast<__int128>(base) + d);
      continue;
    }
    items[m++] = search_item{d, h, cut_left ? 1 - d : 0, false};
    if (d > longest) longest = d;
  }
  upper -= base;
  floor -= base;
  if (floor < slack / k) floor = slack / k;
  int64_t answer = base + upper;
  const int64_t lowest = cut_left && longest > 0 ? 1 - longest : 0;
  if (upper <= floor) {
    fd_free(env, items);
    return answer;
  }
  if (upper - lowest > REFINE_WINDOW_MAX) {
    fd_free(env, items);
    return -1;
  }
  band_search b{env, k, slack, upper, lowest, floor, cut_left, first_row, work, items, m, nullptr, nullptr, 0};
  b.use = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(upper - lowest) * sizeof(int64_t)));
  for (int64_t x = 0; x < upper - lowest; x++) b.use[x] = 0;
  // With fewer than two items, or when every item that fits beside the one
  // before it fits beside the first too, laying the run of items that
  // exclude each other one after another and the rest beside them is best.
  int64_t stacked = m > 0 ? items[0].h : 0;
  int32_t split = 0;
  for (int32_t j = 1; j < m; j++)
    if (items[j - 1].h + items[j].h <= k)
      stacked += items[j].h;
    else
      split = j;
  if (m < 2 || stacked <= k) {
    for (int32_t j = 0; j < m; j++) items[j].start = 0;
    const int64_t g = greedy_completion(&b, 0, split, slack);
    answer = base + (g > floor ? (g < upper ? g : upper) : floor);
  } else {
    const size_t cells = static_cast<size_t>(m) * static_cast<size_t>(upper - lowest + 2);
    b.stack = static_cast<search_choice*>(fd_malloc(env, cells * sizeof(search_choice)));
    const int64_t found = b.run();
    answer = b.work < 0 ? -1 : base + (found < upper ? found : upper);
    fd_free(env, b.stack);
  }
  fd_free(env, b.use);
  fd_free(env, items);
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
    // The second table first: its entry is also a floor of the first's,
    // and so is the row before (less slack) of each.
    int64_t* rows[2] = {row2, row1};
    for (int t = 0; t < 2; t++) {
      if (left[t] <= 0) continue;
      int64_t floor = r > 0 ? rows[t][k - 1 - cap] : 0;
      if (t == 1 && row2[k - 1] > floor) floor = row2[k - 1];
      const int64_t found = refine(env, items, n, k, s, rows[t][k - 1], floor, t == 1, row1, work);
      if (found < 0) {
        left[t]--;
      } else {
        left[t] = give_up;
        if (found < rows[t][k - 1]) rows[t][k - 1] = found;
      }
    }
  }
}
