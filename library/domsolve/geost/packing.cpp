// geost: a counting test of whether n boxes, each with a size and a window
// for its whole extent per dimension, can be placed apart. Items are
// dropped smallest volume first; for the r largest ones, each dimension
// counts how many of the narrowest remaining items fit side by side across
// the hull of their windows, and fewer places than items in the product
// proves that no placement exists. Figures are 64-bit, saturating.
#include <algorithm>

#include "geost/geost.h"

namespace {

constexpr int64_t CAP = int64_t{1} << 62;

// Both factors must be non-negative, which is why strip_test rules out g < 0 before it multiplies.
// Dividing CAP first avoids ever forming a product that overflows.
int64_t sat_mul(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > CAP / b ? CAP : a * b;
}

// The two-dimensional test with primary dimension i: true when it proves
// the items cannot be placed.
bool strip_test(int64_t n, const int64_t* order, const int64_t* size_i, const int64_t* size_o, const int64_t* lo_i,
                const int64_t* hi_i, const int64_t* lo_o, const int64_t* hi_o, int64_t* work) {
  int64_t* a = work;
  int64_t* bb = a + n;
  int64_t* S = bb + n;       // n + 1
  int64_t* H = S + n + 1;    // n
  for (int64_t t = 0; t < n; t++) {
    a[t] = size_i[order[t]];
    bb[t] = size_o[order[t]];
  }
  S[n] = 0;
  int64_t least = INT64_MAX, greatest = INT64_MIN;
  for (int64_t t = n - 1; t >= 0; t--) {
    // Suffix sums over the items from t on. They are capped at CAP like the products, so a
    // saturated product is never below one and proves nothing.
    S[t] = std::min(CAP, S[t + 1] + bb[t]);
    least = std::min(least, lo_i[order[t]]);
    greatest = std::max(greatest, hi_i[order[t]]);
    H[t] = greatest - least + 1;
  }
  int64_t clo = INT64_MAX, chi = INT64_MIN;
  for (int64_t t = 0; t < n; t++) {
    clo = std::min(clo, lo_o[t]);
    chi = std::max(chi, hi_o[t]);
  }
  const int64_t C = chi - clo + 1;
  int64_t k = 0, l = 0, j = n - 1, m = n - 1, sum = 0;
  for (int64_t d = 0; d < n; d++) {
    const int64_t e = H[d];
    // The window d..k-1 holds the l narrowest items left. Once their sum exceeds e, at most l - 1
    // items fit side by side along i. k never moves back when H shrinks; that can only loosen the
    // bound.
    while (e >= sum && k < n) {
      sum += a[k++];
      l++;
    }
    const int64_t f = l - 1;
    if (l > 1 && e < sum) {
      // Items after j are too long to stand beside even the narrowest one, a[d]. As d grows, a[d]
      // rises and e falls, so they stay that way and j need not be reset.
      while (j >= k && e < a[d] + a[j]) {
        j--;
        m--;
      }
      int64_t h, g;
      // Those long items each take a full strip, so their other sizes leave both demand and room.
      // Three 6 x 4 boxes in a 10 x 10 hull: f = 1, h = 12 - 4 = 8, g = 10 - 4 = 6, and 6 < 8 is a
      // proof.
      if (m + 1 < n && j + 1 < n && e < a[j + 1] + a[d]) {
        h = S[d] - S[j + 1];
        g = C - S[j + 1];
      } else {
        h = S[d];
        g = C;
      }
      if (g < 0 || sat_mul(g, f) < h) return true;
      // Leaves out item k - 2 when the rest of the window still exceeds e; the others then fit at
      // most l - 2 abreast. Widths 2, 3, 6 with e = 7: 11 - 3 = 8 > 7, so one abreast instead of
      // two.
      if (l > 2 && k >= 2 && e < sum - a[k - 2] && sat_mul(g, l - 2) < h - bb[k - 2]) return true;
    }
    l = f;
    sum -= a[d];
  }
  return false;
}

}  // namespace

// Returns 1 on a proof and 0 when nothing is proven, which does not mean a placement exists. Rows
// are stride apart, and stride may exceed n, as fixed_box_test drops boxes after sizing its
// arrays.
int geost_packing_infeasible(const lv_foreign_env* env, int32_t k, int64_t n, int refine, const int64_t* size,
                             const int64_t* lo, const int64_t* hi, int64_t stride) {
  if (n < 1) return 0;
  auto* vol = static_cast<int64_t*>(fd_temp_alloc(env, 8 * n));
  auto* by_vol = static_cast<int64_t*>(fd_temp_alloc(env, 8 * n));
  auto* order = static_cast<int64_t*>(fd_temp_alloc(env, 8 * n * k));  // per dimension by size
  auto* rank = static_cast<int64_t*>(fd_temp_alloc(env, 8 * n * k));
  auto* extent = static_cast<int64_t*>(fd_temp_alloc(env, 8 * (n + 1) * k));  // E_d[r]
  auto* factor = static_cast<int64_t*>(fd_temp_alloc(env, 8 * n * k));
  auto* removed = static_cast<bool*>(fd_temp_alloc(env, n));
  auto* work = static_cast<int64_t*>(fd_temp_alloc(env, 8 * (5 * n + 1)));
  for (int64_t i = 0; i < n; i++) {
    int64_t v = 1;
    for (int32_t d = 0; d < k; d++) v = sat_mul(v, size[d * stride + i]);
    vol[i] = v;
    by_vol[i] = i;
    removed[i] = false;
  }
  std::sort(by_vol, by_vol + n, [&](int64_t x, int64_t y) { return vol[x] < vol[y]; });
  for (int32_t d = 0; d < k; d++) {
    int64_t* o = order + d * n;
    for (int64_t i = 0; i < n; i++) o[i] = i;
    std::sort(o, o + n, [&](int64_t x, int64_t y) { return size[d * stride + x] < size[d * stride + y]; });
    for (int64_t i = 0; i < n; i++) rank[d * n + o[i]] = i;
    int64_t least = INT64_MAX, greatest = INT64_MIN;
    for (int64_t t = 1; t <= n; t++) {
      const int64_t i = by_vol[n - t];
      least = std::min(least, lo[d * stride + i]);
      greatest = std::max(greatest, hi[d * stride + i]);
      // Hull of the t largest items by volume, so the main loop can look up any r directly.
      extent[d * (n + 1) + t] = greatest - least + 1;
    }
  }
  if (k == 2) {
    for (int32_t i = 0; i < 2; i++) {
      const int32_t o = 1 - i;
      if (strip_test(n, order + i * n, size + i * stride, size + o * stride, lo + i * stride, hi + i * stride,
                     lo + o * stride, hi + o * stride, work))
        return 1;
    }
  }
  auto* wpos = static_cast<int64_t*>(fd_temp_alloc(env, 8 * 3 * k));
  int64_t* wcount = wpos + k;
  int64_t* wsum = wcount + k;
  for (int32_t d = 0; d < k; d++) wpos[d] = wcount[d] = wsum[d] = 0;
  for (int64_t step = 0; step < n; step++) {
    const int64_t r = n - step;
    int64_t places = 1;
    for (int32_t d = 0; d < k; d++) {
      const int64_t E = extent[d * (n + 1) + r];
      int64_t last = 0;
      // The window carries over between steps. Sizes 2, 3, 4 with E = 6 sum to 2, 5, 9: three are
      // counted and the last does not fit, so kd is 2.
      while (wsum[d] <= E && wpos[d] < n) {
        const int64_t i = order[d * n + wpos[d]++];
        if (removed[i]) continue;
        wsum[d] += size[d * stride + i];
        wcount[d]++;
        last = size[d * stride + i];
      }
      const int64_t kd = wcount[d] - (wsum[d] > E ? 1 : 0);
      places = sat_mul(places, kd);
      if (refine) {
        // The last item passed that is still in.
        if (last == 0)
          for (int64_t p = wpos[d] - 1; p >= 0; p--) {
            const int64_t i = order[d * n + p];
            if (!removed[i]) {
              last = size[d * stride + i];
              break;
            }
          }
        const int64_t D = wsum[d] > E ? std::max(wsum[d] - E + 1, last) : 0;
        for (int64_t i = 0; i < n; i++)
          factor[d * n + i] = D > 0 && rank[d * n + i] >= wpos[d] ? size[d * stride + i] / D : 1;
      }
    }
    const int64_t gone = by_vol[step];
    for (int32_t d = 0; d < k; d++)
      if (rank[d * n + gone] < wpos[d]) {
        wcount[d]--;
        wsum[d] -= size[d * stride + gone];
      }
    removed[gone] = true;
    if (places < r) return 1;
    if (refine) {
      int64_t total = 0;
      // Starts at step, so the item just removed still counts: places was computed with it.
      for (int64_t t = step; t < n; t++) {
        const int64_t i = by_vol[t];
        int64_t p = 1;
        for (int32_t d = 0; d < k; d++) p = sat_mul(p, factor[d * n + i]);
        total = std::min(CAP, total + p);
        if (total > places) return 1;
      }
    }
  }
  return 0;
}
