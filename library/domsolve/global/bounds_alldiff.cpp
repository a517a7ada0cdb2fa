// The bounds pass shared by bc_alldiff and bc_alldiff_lia.
//
// The variables with two finite bounds go through the union-find: their
// minima and their maxima + 1 are ranked into one sorted array, and the
// lower filter visits them by ascending maximum, the mirrored upper filter
// by descending minimum. A variable with one infinite bound is never
// inside a finite interval, so it closes no Hall interval; its finite bound
// is ranked with the others and moved past the Hall intervals found once
// the filter is through (as if it were visited last). A variable with two
// infinite bounds takes no part.
#include "global/bounds_alldiff.h"

#include <algorithm>

#include "kernel/memory.h"

namespace {

struct bc_pass {
  const lv_foreign_env* env;
  int32_t n;          // variables with a finite bound
  int32_t nmin, nmax; // of them, with a finite minimum / maximum
  int64_t* mem;
  int64_t *vars, *minsorted, *maxsorted, *minrank, *maxrank, *bounds, *t, *d, *h, *lo, *hi, *newmin, *newmax;
  bool *finite_lo, *finite_hi;

  void init(int32_t live) {
    // 13 arrays; bounds, t, d and h need 2n + 2 entries.
    size_t words = static_cast<size_t>(9 * live + 4 * (2 * live + 2));
    mem = static_cast<int64_t*>(fd_malloc(env, words * sizeof(int64_t) + 2 * static_cast<size_t>(live)));
    int64_t* p = mem;
    for (int64_t** a : {&vars, &minsorted, &maxsorted, &minrank, &maxrank, &lo, &hi, &newmin, &newmax}) {
      *a = p;
      p += live;
    }
    for (int64_t** a : {&bounds, &t, &d, &h}) {
      *a = p;
      p += 2 * live + 2;
    }
    finite_lo = reinterpret_cast<bool*>(p);
    finite_hi = finite_lo + live;
  }
  void done() { fd_free(env, mem); }

  bool narrow(int64_t v) const { return finite_lo[v] && finite_hi[v]; }

  static int64_t pathmax(const int64_t* a, int64_t i) {
    while (a[i] > i) i = a[i];
    return i;
  }
  static int64_t pathmin(const int64_t* a, int64_t i) {
    while (a[i] < i) i = a[i];
    return i;
  }
  static void pathset(int64_t* a, int64_t start, int64_t end, int64_t to) {
    int64_t k, l = start;
    while ((k = l) != end) {
      l = a[k];
      a[k] = to;
    }
  }

  // bounds[1..nb]: the distinct finite minima and maxima + 1, ascending,
  // sentinels around them; each variable's ranks of its finite bounds.
  int64_t rank() {
    nmin = nmax = 0;
    for (int32_t i = 0; i < n; i++) {
      if (finite_lo[i]) minsorted[nmin++] = i;
      if (finite_hi[i]) maxsorted[nmax++] = i;
    }
    std::sort(minsorted, minsorted + nmin, [this](int64_t a, int64_t c) { return lo[a] < lo[c]; });
    std::sort(maxsorted, maxsorted + nmax, [this](int64_t a, int64_t c) { return hi[a] < hi[c]; });
    int64_t first = std::min(nmin > 0 ? lo[minsorted[0]] : FD_SMALL_MAX, nmax > 0 ? hi[maxsorted[0]] + 1 : FD_SMALL_MAX);
    int64_t last = first - 2, nb = 0;
    bounds[0] = last;
    for (int32_t i = 0, j = 0; i < nmin || j < nmax;) {
      if (i < nmin && (j == nmax || lo[minsorted[i]] <= hi[maxsorted[j]] + 1)) {
        if (lo[minsorted[i]] != last) bounds[++nb] = last = lo[minsorted[i]];
        minrank[minsorted[i++]] = nb;
      } else {
        if (hi[maxsorted[j]] + 1 != last) bounds[++nb] = last = hi[maxsorted[j]] + 1;
        maxrank[maxsorted[j++]] = nb;
      }
    }
    bounds[nb + 1] = bounds[nb] + 2;
    return nb;
  }

  bool filter_lower(int64_t nb) {
    for (int64_t i = 1; i <= nb + 1; i++) {
      t[i] = h[i] = i - 1;
      d[i] = bounds[i] - bounds[i - 1];
    }
    for (int32_t i = 0; i < nmax; i++) {
      int64_t v = maxsorted[i];
      if (!narrow(v)) continue;
      int64_t x = minrank[v], y = maxrank[v];
      int64_t z = pathmax(t, x + 1), j = t[z];
      if (--d[z] == 0) {
        t[z] = z + 1;
        z = pathmax(t, t[z]);
        t[z] = j;
      }
      pathset(t, x + 1, z, z);
      if (d[z] < bounds[z] - bounds[y]) return false;
      if (h[x] > x) {
        int64_t w = pathmax(h, h[x]);
        newmin[v] = bounds[w];
        pathset(h, x, w, w);
      }
      if (d[z] == bounds[z] - bounds[y]) {
        pathset(h, h[y], j - 1, y);
        h[y] = j - 1;
      }
    }
    // Finite minima with an infinite maximum: past every Hall interval.
    for (int32_t i = 0; i < nmin; i++) {
      int64_t v = minsorted[i], x = minrank[v];
      if (!finite_hi[v] && h[x] > x) newmin[v] = bounds[pathmax(h, h[x])];
    }
    return true;
  }

  bool filter_upper(int64_t nb) {
    for (int64_t i = 0; i <= nb; i++) {
      t[i] = h[i] = i + 1;
      d[i] = bounds[i + 1] - bounds[i];
    }
    for (int32_t i = nmin - 1; i >= 0; i--) {
      int64_t v = minsorted[i];
      if (!narrow(v)) continue;
      int64_t x = maxrank[v], y = minrank[v];
      int64_t z = pathmin(t, x - 1), j = t[z];
      if (--d[z] == 0) {
        t[z] = z - 1;
        z = pathmin(t, t[z]);
        t[z] = j;
      }
      pathset(t, x - 1, z, z);
      if (d[z] < bounds[y] - bounds[z]) return false;
      if (h[x] < x) {
        int64_t w = pathmin(h, h[x]);
        newmax[v] = bounds[w] - 1;
        pathset(h, x, w, w);
      }
      if (d[z] == bounds[y] - bounds[z]) {
        pathset(h, h[y], j + 1, y);
        h[y] = j + 1;
      }
    }
    for (int32_t i = 0; i < nmax; i++) {
      int64_t v = maxsorted[i], x = maxrank[v];
      if (!finite_lo[v] && h[x] < x) newmax[v] = bounds[pathmin(h, h[x])] - 1;
    }
    return true;
  }

  int run(dvar* dv, const int32_t* order, int32_t live) {
    n = 0;
    bool any_narrow = false;
    for (int32_t p = 0; p < live; p++) {
      dvar* x = &dv[order[p]];
      finite_lo[n] = fd_is_small(x->min);
      finite_hi[n] = fd_is_small(x->max);
      if (!finite_lo[n] && !finite_hi[n]) continue;
      any_narrow |= finite_lo[n] && finite_hi[n];
      vars[n] = order[p];
      // An infinite side keeps a placeholder its filter never moves.
      lo[n] = newmin[n] = finite_lo[n] ? fd_small_value(x->min) : FD_SMALL_MIN;
      hi[n] = newmax[n] = finite_hi[n] ? fd_small_value(x->max) : FD_SMALL_MAX;
      n++;
    }
    // Only variables with two finite bounds can fill an interval.
    if (!any_narrow) return 0;
    int64_t nb = rank();
    if (!filter_lower(nb) || !filter_upper(nb)) return -1;
    int result = 0;
    for (int32_t i = 0; i < n; i++) {
      if (newmin[i] == lo[i] && newmax[i] == hi[i]) continue;
      // A new minimum one past the largest small integer leaves no value.
      if (newmin[i] > newmax[i] || newmin[i] > FD_SMALL_MAX || newmax[i] < FD_SMALL_MIN) return -1;
      dvar* x = &dv[vars[i]];
      lv_term a = finite_lo[i] ? fd_make_small(newmin[i]) : FD_INF;
      lv_term b = finite_hi[i] ? fd_make_small(newmax[i]) : FD_SUP;
      if (dvar_fix_interval(env, x, a, b) < 0) return -1;
      if ((finite_lo[i] && fd_small_value(x->min) != newmin[i]) || (finite_hi[i] && fd_small_value(x->max) != newmax[i]))
        result = 1;
    }
    return result;
  }
};

}  // namespace

int fd_bounds_alldiff_pass(const lv_foreign_env* env, dvar* d, const int32_t* order, int32_t live) {
  bc_pass work{};
  work.env = env;
  work.init(live);
  int r = work.run(d, order, live);
  work.done();
  return r;
}
