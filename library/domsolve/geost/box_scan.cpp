// geost: the box scan of the gap passes. Given a probe (a box of known
// sizes somewhere within a row, with its extent in one dimension c fixed),
// it sums over the boxes of the fixed-shape objects two figures: what they
// must cover of the probe wherever they and the probe lie (a lower bound),
// and what they can cover of it at most (an upper bound). A box covers
// probe cells only when it lies wholly within the probe's extent in c,
// which is what the gap passes need: a gap between a side of window 1 and
// a box can only be filled by boxes that stay between the two.
#include <algorithm>

#include "geost/geost.h"

namespace {

int64_t at(const int64_t* a, int32_t e, int32_t k, int32_t d) { return a[static_cast<int64_t>(e) * k + d]; }

int64_t saturate(__int128 v) { return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<int64_t>(v); }

// Products of non-negative factors, kept at or below 2^62.
constexpr int64_t CAP = int64_t{1} << 62;
int64_t times(int64_t x, int64_t y) {
  if (x == 0 || y == 0) return 0;
  return x > CAP / y ? CAP : x * y;
}

// Cells that a box of size h starting at delta shares with a probe of
// size l starting at 0.
int64_t shared(int64_t delta, int64_t h, int64_t l) {
  const __int128 v = static_cast<__int128>(std::min<__int128>(static_cast<__int128>(delta) + h, l)) -
                     std::max<int64_t>(delta, 0);
  return v > 0 ? static_cast<int64_t>(v) : 0;
}

// An upper bound on how much of [lo, hi] a box of size h can cover with
// its start in [a, z]: the length of the intersection of its placement
// range [a, z + h - 1] with [lo, hi], capped.
int64_t reach(int64_t a, int64_t z, int64_t h, int64_t lo, int64_t hi, int64_t cap) {
  const __int128 b = std::min<__int128>(static_cast<__int128>(z) + h - 1 - lo, static_cast<__int128>(hi) - a);
  if (b < 0) return 0;
  return static_cast<int64_t>(std::min<__int128>(cap, b + 1));
}

// The same over the intervals of the origin's domain when it has holes.
int64_t best_reach(const dvar* x, int64_t off, int64_t h, int64_t lo, int64_t hi, int64_t cap) {
  const int64_t omin = geost_lo(x), omax = geost_hi(x);
  if (dvar_is_interval(x) || !fd_is_small(x->min) || !fd_is_small(x->max))
    return reach(omin + off, omax + off, h, lo, hi, cap);
  int64_t best = 0;
  dvar_iter it;
  dvar_iter_init(x, &it);
  while (!dvar_iter_done(&it) && best < cap) {
    int64_t a, z;
    dvar_iter_next_interval(&it, &a, &z);
    best = std::max(best, reach(a + off, z + off, h, lo, hi, cap));
  }
  return best;
}

}  // namespace

geost_scan_result geost_box_scan(geost_block* b, const int64_t* lo, const int64_t* hi, const int64_t* probe, int32_t c,
                                 int32_t skip_o, int32_t skip_e, bool all_objects, int64_t budget) {
  const int32_t k = b->k;
  geost_scan_result out{0, 0, 0};
  __int128 forced_sum = 0, possible_sum = 0;
  const int32_t count = all_objects ? b->n : b->active;
  for (int32_t p = 0; p < count; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!dvar_is_fixed(&vars[0])) continue;
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh < 0) continue;
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      if (o == skip_o && e == skip_e) continue;
      if (at(b->box_size, e, k, c) > probe[c]) continue;
      int64_t forced = 1, possible = 1;
      bool counts = true;
      for (int32_t d = 0; d < k && counts; d++) {
        const int64_t off = at(b->box_off, e, k, d), size = at(b->box_size, e, k, d);
        const dvar* x = &vars[1 + d];
        const int64_t w = best_reach(x, off, size, lo[d], hi[d], std::min(size, probe[d]));
        // It cannot meet the probe, or (in c) cannot lie wholly within it.
        if (w == 0 || (d == c && w < size)) {
          counts = false;
          break;
        }
        possible = times(possible, w);
        // The least overlap over the extreme positions: the box as low as
        // it goes against the probe as high as it goes, and the reverse
        // (the overlap is unimodal in the distance between the two).
        const int64_t qmin = lo[d], qmax = std::max(lo[d], hi[d] - probe[d] + 1);
        const int64_t least = std::min(shared(geost_lo(x) + off - qmax, size, probe[d]),
                                       shared(geost_hi(x) + off - qmin, size, probe[d]));
        forced = times(forced, d == c ? (least >= 1 ? size : 0) : least);
      }
      if (!counts) continue;
      out.count++;
      forced_sum += forced;
      if (budget >= 1) {
        possible_sum += possible;
        budget = saturate(static_cast<__int128>(budget) - possible);
      }
    }
  }
  out.forced = saturate(forced_sum);
  out.possible = saturate(possible_sum);
  return out;
}
