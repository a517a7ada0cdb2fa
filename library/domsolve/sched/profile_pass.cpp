// The profile pass: over the gaps of the compulsory-part profile, the
// fixed-task step check, the packing of the tasks without a compulsory part
// into the gaps' free capacity, the pair test over two time points, the
// idle-energy bounds of every gap and the gap test.
#include "sched/profile_pass.h"

#include "kernel/quicksort.h"
#include "sched/energetic.h"
#include "sched/profile.h"
#include "sched/profile_gaps.h"
#include "sched/timetable.h"
#include "sched/window.h"

namespace {

int64_t min2(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t max2(int64_t a, int64_t b) { return a > b ? a : b; }
// Saturates at -INT64_MAX rather than INT64_MIN at the low end, so a clamped value can be negated
// without overflow.
int64_t clamp(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < -INT64_MAX) return -INT64_MAX;
  return static_cast<int64_t>(v);
}
// The product is formed in 128 bits and then saturated, so a huge duration times height stays a
// large positive energy instead of wrapping.
int64_t mul(int64_t a, int64_t b) { return clamp(static_cast<__int128>(a) * b); }

int64_t lst(const fd_task* t) { return fd_task_lst(t); }
int64_t ect(const fd_task* t) { return fd_task_ect(t); }
// The compulsory part is [lst, ect): with lst 5 and ect 8 the task runs at 5, 6 and 7 wherever it
// starts. It is empty when ect <= lst, and then no x satisfies the test.
bool core_holds(const fd_task* t, int64_t x) { return lst(t) <= x && x < ect(t); }

// Whether the task can start in [a, b].
bool can_start_in(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t b) {
  // The bounds reject most cases cheaply. When the start domain has no holes, meeting the bounds
  // is enough; otherwise [a, b] may fall into a hole, so the set has to be asked.
  if (a > b || t->est > b || lst(t) < a) return false;
  if (t->start_is_interval(env, t)) return true;
  return fd_task_start_meets(t->start_set_alt(env, t), a, b);
}

// Forbids the starts at which the task would overlap [p, q) by at least o.
int forbid_overlap(const lv_foreign_env* env, fd_task* t, int64_t o, int64_t p, int64_t q) {
  // An overlap of o needs a start s with s + duration >= p + o and s <= q - o. With duration 4, o
  // 2 and [10, 15) the forbidden starts are 8 to 13: a start at 8 still covers 10 and 11, one at
  // 13 covers 13 and 14. A task or range shorter than o can never overlap that much, so nothing is
  // forbidden.
  if (t->duration < o || q - p < o) return 0;
  return fd_task_forbid_start(env, t, p + o - t->duration, q - o);
}

bool unfixed(const fd_task* t) { return t->est != lst(t); }

// The idle energy left by a drop of the fixed profile at step i + 1 against
// what the unfixed tasks can bring; 0 when they cannot fill it.
int fd_task_step_energy_check(const fd_task_state* st, int32_t i, int64_t cap) {
  // Looks at [t0, t1), where the fixed height is h0, and at the drop to h1 on [t1, t2). An answer
  // of 1 means no conclusion, 0 makes the caller fail. It reads step i + 2, so the caller must
  // make sure that step exists.
  const fd_task_profile_step* p = st->profile;
  const int64_t t0 = p[i].time, t1 = p[i + 1].time, t2 = p[i + 2].time, h0 = p[i].height, h1 = p[i + 1].height;
  __int128 b = st->slack, sum = 0;
  int64_t m = FD_TIME_MAX;
  int32_t counted = 0;
  for (int32_t k = 0; k < st->n; k++) {
    const fd_task* t = &st->tasks[k];
    if (!unfixed(t)) continue;
    // A task that may start before t0 could bring energy in from outside the steps looked at, so
    // the check gives up.
    if (t->est < t0) return 1;
    if (t->est < t1 && t1 < ect(t)) {
      counted++;
      // m becomes the earliest time at which one of the unfixed tasks that start before t1 and
      // reach past it can end.
      m = min2(m, ect(t));
    } else if (ect(t) <= t1) {
      sum += static_cast<__int128>(t->duration) * t->height;
    }
  }
  if (counted == 0) return 1;
  const int64_t c = t1 - t0;
  const __int128 e = h0 + (b + sum) / c - h1;
  // The stretch after t1 ends at the next step or at m, whichever comes first; beyond m a task
  // reaching over t1 may already have finished.
  const int64_t w = min2(t2, m) - t1;
  const __int128 need = e * w + static_cast<__int128>(cap - h0) * c;
  if (cap - h0 < e) return 1;
  for (int32_t k = 0; k < st->n; k++) {
    const fd_task* t = &st->tasks[k];
    if (!unfixed(t) || t->est >= t2) continue;
    // Adds the most a task can contribute: no longer than its duration, than the time left before
    // t2, or than both stretches together. b starts from the slack, so idle energy may fill the
    // rest.
    b += static_cast<__int128>(min2(t2 - t->est, min2(t->duration, w + c))) * t->height;
    if (b >= need) return 1;
  }
  return 0;
}

// ---- Gap packing ----

struct item {
  // Serves two roles: for a task d, h and pos are duration, height and task index; for a gap they
  // are length, free capacity and gap index. One sort therefore handles both lists.
  int64_t d, h, pos;
};
struct packing {
  item* items;
  int32_t ni;
  int64_t* prefix;  // the largest energy (phase 1) or duration (phase 2) of items 0..k
  int64_t* phi;     // free capacity of each class, ascending
  int64_t* lambda;  // summed length of each class
  int32_t nc;
  int32_t* cls;  // class of each gap with free capacity, else -1
  // For each class, how many consecutive items starting at the current k can be stacked within its
  // free capacity, and below it their summed height.
  int64_t* stack_count;
  int64_t* stack_height;
};

// By height (or free capacity), then by duration (or length).
void fd_task_sort_triples(item* a, int64_t n) {
  fd_quicksort(a, n, [](const item& x, const item& y) {
    if (x.h != y.h) return x.h < y.h ? -1 : 1;
    if (x.d != y.d) return x.d < y.d ? -1 : 1;
    return 0;
  });
}

// The restriction rule over the items below k: energy mode when c < 0
// (forbidding more than sigma energy inside the gaps below height b), count
// mode otherwise.
int fd_task_profile_restrict_items(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G, const packing& pk, int32_t k,
                   int64_t b, int64_t c, int64_t sigma) {
  // Answers are or-ed together, so a change followed by a failure gives 3; that is why the loops
  // test for < 2 and the callers for >= 2.
  int result = 0;
  // prefix is a running maximum and so never decreases: once prefix[l] <= sigma no item at or
  // below l can exceed sigma, and the scan downwards stops there.
  if (k > 0 && sigma < pk.prefix[k - 1]) {
    for (int32_t l = k - 1; l >= 0 && result < 2 && pk.prefix[l] > sigma; l--) {
      const item& it = pk.items[l];
      if (it.h <= c) continue;
      // The smallest overlap that breaks the limit. In energy mode with sigma 10 and height 3 it
      // is 10 / 3 + 1 = 4, since 4 * 3 = 12 is over 10 while 3 * 3 = 9 is not.
      const int64_t q = c < 0 ? sigma / it.h + 1 : sigma + 1;
      fd_task* t = &st->tasks[it.pos];
      for (int32_t j = 0; j < G.k && result < 2;) {
        if (G.g[j] >= b) {
          j++;
          continue;
        }
        // Neighbouring gaps below b are joined into one stretch, because a task may spread its
        // overlap over several of them; testing them singly would forbid less.
        int32_t e = j;
        while (e < G.k && G.g[e] < b) e++;
        result |= forbid_overlap(env, t, q, G.t[j], G.t[e]);
        j = e;
      }
    }
  }
  // Second rule of count mode: an item taller than what the stack leaves free in a class cannot be
  // added beside it, so even inside a single gap of that class it may overlap by at most sigma.
  if (c >= 0)
    for (int32_t l = k - 1; l >= 0 && result < 2 && pk.prefix[l] > sigma; l--) {
      const item& it = pk.items[l];
      fd_task* t = &st->tasks[it.pos];
      for (int32_t j = 0; j < G.k && result < 2; j++) {
        if (G.g[j] >= b || pk.cls[j] < 0) continue;
        const int32_t m = pk.cls[j];
        if (pk.phi[m] - pk.stack_height[m] < it.h) result |= forbid_overlap(env, t, sigma + 1, G.t[j], G.t[j + 1]);
      }
    }
  return result;
}

// Phase 2's sliding window of items whose heights stack within the
// largest free capacity.
struct window_state {
  // The window is the items from k up to but not including x; height and dsum are their summed
  // heights and durations. above is the weighted duration of the items from x on, computed with
  // the divisor omega.
  int64_t height;
  int32_t x;
  int64_t phi_star;
  int64_t omega;
  int64_t dsum;
  int64_t above;
};

// Has to be called with k = 0, 1, 2 and so on, since each call ends by taking item k out of the
// window for the next one.
int64_t fd_task_profile_window_bound(window_state* w, const item* items, int32_t n, int32_t k) {
  while (w->x < n && w->height + items[w->x].h <= w->phi_star) {
    w->height += items[w->x].h;
    w->dsum += items[w->x].d;
    // The item leaves the tail, so its share is removed with the divisor it was added with. omega
    // is 0 before the first call, when above holds nothing yet.
    if (w->omega > 0) w->above -= mul(items[w->x].h / w->omega, items[w->x].d);
    w->x++;
  }
  const int64_t last = w->x > 0 ? items[w->x - 1].h : 1;
  // Items beyond the window count by how often omega goes into their height. With phi_star 7 and
  // heights 2, 3, 4, 6 the window is 2 + 3 = 5, omega is max(7 - 5 + 1, 3) = 3, and the items of
  // height 4 and 6 count their durations once and twice.
  const int64_t omega = max2(max2(w->phi_star - w->height + 1, last), 1);
  if (omega != w->omega) {
    // A new divisor changes every quotient, so the tail is summed afresh; with an unchanged one
    // the update in the loop above is enough.
    w->omega = omega;
    w->above = 0;
    for (int32_t l = w->x; l < n; l++) w->above += mul(items[l].h / omega, items[l].d);
  }
  const int64_t answer = w->dsum + w->above;
  if (k < w->x) {
    w->height -= items[k].h;
    w->dsum -= items[k].d;
  }
  return answer;
}

int fd_task_profile_gap_packing(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G) {
  const int64_t C = G.cap;
  packing pk{};
  const int32_t n = st->n;
  pk.items = static_cast<item*>(fd_temp_alloc(env, static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(item))));
  for (int32_t i = 0; i < n; i++) {
    const fd_task* t = &st->tasks[i];
    // Takes the must-run tasks whose compulsory part is empty. The energy of a compulsory part is
    // already in the gap heights and would be counted twice here.
    if (t->kind == FD_TASK_MUST && lst(t) >= ect(t) && t->duration > 0) pk.items[pk.ni++] = item{t->duration, t->height, i};
  }
  if (pk.ni == 0) return 0;
  fd_task_sort_triples(pk.items, pk.ni);
  const int32_t K = G.k;
  auto* gr = static_cast<item*>(fd_temp_alloc(env, static_cast<int64_t>(K) * static_cast<int64_t>(sizeof(item))));
  int32_t ng = 0;
  for (int32_t j = 0; j < K; j++)
    if (G.g[j] < C) gr[ng++] = item{G.len(j), G.free(j), j};
  fd_task_sort_triples(gr, ng);
  pk.phi = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(ng + 1)));
  pk.lambda = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(ng + 1)));
  pk.stack_count = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(ng + 1)));
  pk.stack_height = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(ng + 1)));
  pk.cls = static_cast<int32_t*>(fd_temp_alloc(env, 4 * static_cast<int64_t>(K + 1)));
  pk.prefix = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(pk.ni)));
  for (int32_t j = 0; j < K; j++) pk.cls[j] = -1;
  for (int32_t r = 0; r < ng; r++) {
    // The gaps are sorted by free capacity, so equal ones are adjacent and merge, leaving phi
    // strictly ascending. Gaps with free capacity and length 2/5, 4/3 and 4/6 give phi 2, 4 and
    // lambda 5, 9.
    if (pk.nc == 0 || pk.phi[pk.nc - 1] != gr[r].h) {
      pk.phi[pk.nc] = gr[r].h;
      pk.lambda[pk.nc] = 0;
      pk.stack_count[pk.nc] = 0;
      pk.stack_height[pk.nc] = 0;
      pk.nc++;
    }
    pk.lambda[pk.nc - 1] += gr[r].d;
    pk.cls[gr[r].pos] = pk.nc - 1;
  }
  int result = 0;
  // Phase 1: the energy of the items at least as tall as item k against
  // the free energy of the gaps they fit in.
  for (int32_t k = 0; k < pk.ni; k++)
    pk.prefix[k] = max2(k > 0 ? pk.prefix[k - 1] : 0, mul(pk.items[k].d, pk.items[k].h));
  // P is the free energy of the classes at least as high as item k, W the energy of items k and
  // up. As k falls the heights fall too, so both sums only grow and top never has to move back.
  __int128 P = 0, W = 0;
  int64_t o = C;
  int32_t top = pk.nc - 1;
  for (int32_t k = pk.ni - 1; k >= 0 && result < 2; k--) {
    while (top >= 0 && pk.phi[top] >= pk.items[k].h) {
      P += static_cast<__int128>(pk.phi[top]) * pk.lambda[top];
      // The compulsory height of the lowest class taken in so far; passing o + 1 as b selects
      // exactly the gaps counted in P.
      o = C - pk.phi[top];
      top--;
    }
    W += static_cast<__int128>(pk.items[k].d) * pk.items[k].h;
    // What the shorter items may still use in those gaps. With P = 36 and W = 32 sigma is 4, so an
    // item of height 3 may overlap them by 1 but not by 2.
    const __int128 sigma = P - W;
    if (sigma < 0)
      result |= 2;
    else
      result |= fd_task_profile_restrict_items(env, st, G, pk, k, o + 1, -1, clamp(sigma));
  }
  // The second condition protects the read of the last class when no gap has free capacity.
  if (result >= 2 || pk.nc == 0) return result;
  // Phase 2: how many of the items from k on can run side by side in each
  // class, against the time they need.
  for (int32_t k = 0; k < pk.ni; k++) pk.prefix[k] = max2(k > 0 ? pk.prefix[k - 1] : 0, pk.items[k].d);
  window_state w{0, 0, pk.phi[pk.nc - 1], 0, 0, 0};
  for (int32_t k = 0; k < pk.ni && result < 2; k++) {
    const int64_t tau = fd_task_profile_window_bound(&w, pk.items, pk.ni, k);
    int64_t a = 0, b = C;
    __int128 N = 0;
    bool any_class = false;
    for (int32_t m = 0; m < pk.nc; m++) {
      // The stack for k is derived from the one for k - 1: its lowest item drops out and further
      // items are pushed while they fit. At k = 0 the counts are still 0, so items[k - 1] is not
      // read.
      int64_t cnt = pk.stack_count[m], sum = pk.stack_height[m];
      if (cnt > 0) {
        cnt--;
        sum -= pk.items[k - 1].h;
      }
      while (k + cnt < pk.ni && sum + pk.items[k + cnt].h <= pk.phi[m]) {
        sum += pk.items[k + cnt].h;
        cnt++;
      }
      pk.stack_count[m] = cnt;
      pk.stack_height[m] = sum;
      // a ends as the largest free height a stack leaves in some class. An item taller than a
      // cannot be added to the stack of any class.
      a = any_class ? max2(a, pk.phi[m] - sum) : pk.phi[m] - sum;
      any_class = true;
      // Item k does not fit this class. b ends as the lowest compulsory height among such classes,
      // so that g < b picks the gaps where at least one item fits.
      if (cnt == 0) b = min2(b, C - pk.phi[m]);
      N += static_cast<__int128>(cnt) * pk.lambda[m];
    }
    // N is the item time the classes offer and tau the time the items from k on need. A shortage
    // is a failure; the surplus N - tau is all that the shorter items may take.
    if (N < tau)
      result |= 2;
    else
      result |= fd_task_profile_restrict_items(env, st, G, pk, k, b, a, clamp(N - tau));
  }
  return result;
}

// ---- Pair test ----

int fd_task_profile_pair_test(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G, int64_t t1, int64_t t2) {
  // Weighs the tasks that must run at t1 - 1 or at t2 against the free capacity M of both points
  // together. o is the smallest height above half of fmin (4 for fmin 6 or 7), so two tasks of
  // height o or more cannot share the tighter point.
  const int64_t C = G.cap;
  const int64_t h1 = G.height_at(t1 - 1), h2 = G.height_at(t2);
  const int64_t fmin = C - max2(h1, h2), fmax = C - min2(h1, h2), M = fmin + fmax, o = (fmin + 2) / 2;
  int64_t sigma_a = 0, f_a = 0, t_a = 0, e_a = 0, u = C;
  fd_task *X = nullptr, *Y = nullptr;
  const int32_t n = st->n;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = &st->tasks[i];
    const int64_t d = t->duration, h = t->height;
    if (d <= 0) continue;
    const bool c1 = core_holds(t, t1 - 1), c2 = core_holds(t, t2);
    // Such a task cannot end before t1, cannot start after t2 and does not fit between, so it must
    // run at t1 - 1 or at t2, though neither is in its compulsory part.
    if (ect(t) >= t1 && lst(t) <= t2 && !c1 && !c2 && !fd_task_fits_inside(env, t, t1, t2)) {
      sigma_a += h;
      f_a = max2(f_a, h);
      if (h >= o) t_a += h;
      // At most one tall task can sit at the tighter point; e_a is the tallest that fits there, so
      // the remaining t_a - e_a must go to the other point.
      if (o <= h && h <= fmin) e_a = max2(e_a, h);
    }
    if (!c1 && t->est <= t1 - 1 && t1 - 1 < t->lct && can_start_in(env, t, t1 - d, t1 - 1))
      u = min2(u, h);
    else if (!c2 && t->est <= t2 && t2 < t->lct && can_start_in(env, t, t2 - d + 1, t2))
      u = min2(u, h);
    // X and Y are the two tallest tasks with a compulsory part between the points that may lie
    // wholly inside or reach over either side.
    if (t->est <= t1 - 1 && t1 - 1 < lst(t) && lst(t) < ect(t) && ect(t) <= t2 && t2 < t->lct &&
        fd_task_fits_inside(env, t, t1, t2)) {
      if (X == nullptr || h > X->height) {
        Y = X;
        X = t;
      } else if (Y == nullptr || h > Y->height) {
        Y = t;
      }
    }
  }
  int64_t P = 0;
  if (Y != nullptr) {
    const int64_t l0 = min2(lst(X), lst(Y)), a0 = max2(ect(X), ect(Y)), d0 = min2(X->duration, Y->duration);
    const int64_t H = G.height_at(l0 - 1), I = G.height_at(a0), hxy = X->height + Y->height;
    // X and Y cannot both run at l0 - 1, so one starts at l0 or later and still runs at t2; nor
    // can both run at a0, so one ends by a0 and already ran at t1 - 1. Their heights are then
    // charged to the two points.
    if (C < min2(H, I) + hxy && t2 < l0 + d0 && a0 - d0 < t1) P = hxy;
  }
  // The last case: no further task fits beside the ones counted, so M - sigma_a units stay idle at
  // these two points alone, and that exceeds the slack.
  if (M < sigma_a + P || fmax < t_a - e_a || (M < sigma_a + u && sigma_a + st->slack < M)) return 2;
  int r = 0;
  for (int32_t i = 0; i < n && r == 0; i++) {
    fd_task* t = &st->tasks[i];
    const int64_t d = t->duration, h = t->height;
    if (d <= 0) continue;
    // The heights of X and Y are left out when one of them is tested, or it would be charged
    // twice.
    const int64_t w = (t == X || t == Y) ? sigma_a : sigma_a + P;
    const bool c1 = core_holds(t, t1 - 1), c2 = core_holds(t, t2);
    // Covering both t1 - 1 and t2 takes t2 - t1 + 2 units: for t1 = 10 and t2 = 13 the points 9 to
    // 13 need a duration of 5.
    const bool spans = d >= t2 - t1 + 2;
    if (c1 && !c2) {
      // The height at t1 - 1 is already in the compulsory profile, so running at t2 as well costs
      // h more; if that does not fit, the starts covering t2 go.
      if (M < h + w) r = fd_task_forbid_start(env, t, t2 - d + 1, t2);
    } else if (c2 && !c1) {
      if (M < h + w) r = fd_task_forbid_start(env, t, t1 - d, t1 - 1);
    } else if (c1 && c2) {
      continue;
    } else if (ect(t) < t1 || t2 < lst(t) || fd_task_fits_inside(env, t, t1, t2)) {
      bool both = false, span_check = true;
      if (M < h + w) {
        both = true;
        span_check = false;
      } else if (h >= o && (h <= e_a || h <= fmin)) {
        span_check = false;
        const int64_t x = h > e_a ? t_a - h + e_a : t_a + h - e_a;
        both = fmax < x;
      }
      if (both) {
        r = fd_task_forbid_start(env, t, t2 - d + 1, t2);
        if (r < 2) r |= fd_task_forbid_start(env, t, t1 - d, t1 - 1);
      } else if (span_check && spans &&
                 (M < w + 2 * h || (fmax - fmin < w && fmin - (fmin + 1 + w - fmax) / 2 < h) || h > fmax - f_a)) {
        r = fd_task_forbid_start(env, t, t2 - d + 1, t1 - 1);
      }
    } else if (spans && M < h + w) {
      // The task is in w once already. Covering both points would cost its height a second time,
      // so the starts from t2 - d + 1 to t1 - 1 are forbidden.
      r = fd_task_forbid_start(env, t, t2 - d + 1, t1 - 1);
    }
  }
  return r;
}

// ---- Idle bounds ----

int fd_task_profile_idle_bounds(const lv_foreign_env* env, fd_task_state* st, fd_task_gaps* G, fd_task_bound_fn bound, int32_t flags) {
  const int32_t K = G->k;
  const int64_t S = G->slack, C = G->cap;
  for (int32_t j = 0; j < K; j++) {
    G->lo[j] = 0;
    G->hi[j] = S;
  }
  if (S <= 0) return 1;
  // Where no task can run, the free capacity is idle.
  fd_profile occ = fd_profile_empty();
  for (int32_t i = 0; i < st->n; i++) {
    fd_task* t = &st->tasks[i];
    if (t->duration <= 0) continue;
    if (t->start_is_interval(env, t)) {
      if (t->est < t->lct) occ = fd_profile_add(env, occ, t->est, t->lct, t->height);
      continue;
    }
    // p is the end of what was already added for this task, so overlapping stretches are not
    // stacked. Starts 0..1 and 3..4 with duration 3 give [0, 4) and then [4, 7), not [3, 7).
    int64_t p = t->est;
    fdset_iter it;
    fdset_iter_init(&it, t->start_set_alt(env, t));
    while (!fdset_iter_done(&it)) {
      lv_term x, y;
      fdset_iter_next_interval(&it, &x, &y);
      const int64_t a = max2(fd_task_plain(x), p), b = fd_task_plain(y) + t->duration;
      if (a < b) {
        occ = fd_profile_add(env, occ, a, b, t->height);
        p = b;
      }
    }
  }
  __int128 sum_lo = 0;
  for (int32_t j = 0; j < K; j++) {
    // occ is the height reached if each task ran wherever it can. Where even that stays below C
    // the difference must be idle, and stretches outside every segment are idle in full.
    __int128 idle = 0;
    int64_t covered = 0;
    for (fd_profile_segment* s = occ; s != nullptr; s = s->next) {
      const int64_t a = max2(s->start, G->t[j]), b = min2(s->end, G->t[j + 1]);
      if (a >= b) continue;
      covered += b - a;
      if (s->height < C) idle += static_cast<__int128>(C - s->height) * (b - a);
    }
    idle += static_cast<__int128>(C) * (G->len(j) - covered);
    G->lo[j] = clamp(idle);
    sum_lo += idle;
  }
  fd_profile_free(env, occ);
  if (S - sum_lo < 0) return 0;
  for (int32_t j = 0; j < K; j++) {
    const int64_t F = G->free(j), L = G->len(j);
    // The least idle energy with which the free band can be covered for the gap's whole length.
    // The answer S + 1 means the slack cannot do it, which pushes lo above hi.
    const int64_t x = fd_task_profile_least_idle(env, L, G->lo[j], G->hi[j], F, S, bound, j == 0 || j == K - 1);
    const int64_t left = j > 0 ? fd_task_profile_least_idle(env, G->t[j] - G->t[0], 0, S, C, S, bound, 1) : 0;
    const int64_t right = j < K - 1 ? fd_task_profile_least_idle(env, G->t[K] - G->t[j + 1], 0, S, C, S, bound, 1) : 0;
    G->lo[j] = max2(G->lo[j], x);
    G->hi[j] = min2(G->hi[j], mul(F, L));
    G->hi[j] = max2(G->hi[j], clamp(static_cast<__int128>(S) - left - right));
    if (G->lo[j] > G->hi[j]) return 0;
  }
  if (flags & FD_TASK_OPT_USABLE)
    for (int32_t j = 0; j < K; j++) {
      const int64_t F = G->free(j);
      if (F > 0)
        G->lo[j] = max2(G->lo[j], mul(F - fd_task_profile_usable_height(env, st, G->t[j], G->t[j + 1], F), G->len(j)));
    }
  // The idle energies of the gaps add up to S, so a gap holds at most its lo plus delta and at
  // least its hi plus eps. With S 10, lo 2, 3 and hi 9, 6 the loops cut hi[0] to 7 and raise lo[0]
  // to 4, leaving rem 3.
  __int128 delta = S, eps = S;
  for (int32_t j = 0; j < K; j++) {
    delta -= G->lo[j];
    eps -= G->hi[j];
  }
  if (delta < 0 || eps > 0) return 0;
  for (int32_t j = 0; j < K; j++) {
    const __int128 x = static_cast<__int128>(G->hi[j]) - G->lo[j] - delta;
    if (x > 0) {
      // eps has to follow each cut of hi, as the next loop relies on it being S less the sum of
      // the hi values; delta is kept in step with lo in the same way.
      eps += x;
      G->hi[j] = clamp(G->lo[j] + delta);
    }
  }
  for (int32_t j = 0; j < K; j++) {
    const __int128 x = static_cast<__int128>(G->lo[j]) - G->hi[j] - eps;
    if (x < 0) {
      delta += x;
      G->lo[j] = clamp(G->hi[j] + eps);
    }
  }
  G->rem = clamp(delta);
  return 1;
}

// ---- Gap test ----

struct candidate {
  fd_task* task;
  // The most energy the task can put into the gap.
  int64_t kappa;
};

void fd_task_profile_gap_energy(const lv_foreign_env* env, const candidate* cs, int32_t nc, const fd_task* excluded, int64_t T,
                int64_t W, int64_t U, int64_t m0, fd_task_bound_fn bound, int64_t* energy, int64_t* contributions) {
  // Two tasks taller than half of W cannot overlap, so they share the time T one after the other.
  // With T 5, W 7, U above 0 and tasks of height 5 and 4 bringing 15 and 16, G is 5 * 3 + 4 * 2 =
  // 23 rather than 31. The candidates must come tallest first, or G could come out too small.
  __int128 G = 0, Z = 0, Sk = 0;
  int64_t top1 = 0, top2 = 0;
  bool half_seen = false;
  for (int32_t i = 0; i < nc; i++) {
    const fd_task* c = cs[i].task;
    const int64_t h = c->height;
    if (c == excluded || h > W || 2 * h < W) continue;
    // Two tasks of exactly half the band can run side by side, so just one of them joins the
    // sequence.
    if (2 * h == W) {
      if (half_seen) continue;
      half_seen = true;
    }
    const int64_t kappa = cs[i].kappa;
    int64_t mu = kappa / h;
    Sk += kappa;
    if ((W == h || W - h >= m0 || U > 0) && T > 0) {
      mu = min2(mu, T);
      T -= mu;
      G += static_cast<__int128>(h) * mu;
    }
    if (mu == c->duration && bound(env, U, W - h, 0) < mu) {
      // For a task that would lie in the gap with its full duration while the band beside it
      // cannot be covered that long, only the two largest energies count.
      if (kappa > top1) {
        top2 = top1;
        top1 = kappa;
      } else if (kappa > top2) {
        top2 = kappa;
      }
    } else {
      Z += kappa;
    }
  }
  *energy = clamp(G < Z + top1 + top2 ? G : Z + top1 + top2);
  *contributions = clamp(Sk);
}

int fd_task_profile_gap_test(const lv_foreign_env* env, fd_task_state* st, const fd_task_gaps& G, int32_t j, fd_task_bound_fn bound,
             int64_t* v) {
  const int64_t t = G.t[j], t2 = G.t[j + 1], L = G.len(j), F = G.free(j), U = G.hi[j];
  // The energy the tasks must bring to the gap when its idle energy is at its upper bound. Each
  // candidate's share is subtracted below, so a positive remainder is a failure.
  __int128 N0 = static_cast<__int128>(F) * L - U;
  bool sL = true, sR = true;
  const int32_t n = st->n;
  for (int32_t i = 0; i < n; i++) {
    const fd_task* x = &st->tasks[i];
    // sL and sR stay true when no task longer than one unit can run across the gap's left or right
    // border, judged by est and lct alone.
    if (x->duration > 1 && x->est < t && t < x->lct) sL = false;
    if (x->duration > 1 && x->est < t2 && t2 < x->lct) sR = false;
  }
  const int64_t B0 = bound(env, U, F, (sL || sR) ? 1 : 0);
  if (F > 0 && B0 < L) return 2;
  // This buffer comes from the heap, so from here on failures leave the loops through r instead of
  // returning, and the release at the end is reached.
  auto* cs = static_cast<candidate*>(fd_malloc(env, static_cast<size_t>(n) * sizeof(candidate)));
  int32_t nc = 0;
  int64_t m0 = F + 1;
  int r = 0;
  for (int32_t i = 0; i < n && r < 2; i++) {
    fd_task* x = &st->tasks[i];
    if (x->duration <= 0 || (lst(x) <= t && ect(x) >= t2)) continue;
    if (x->height > F) {
      // Taller than the free capacity, the task cannot touch the gap at all, so every start from t
      // - duration + 1 to t2 - 1 goes.
      r |= fd_task_forbid_start(env, x, t - x->duration + 1, t2 - 1);
      continue;
    }
    // While the task runs, the rest of the band beside it must be covered too, so its overlap is
    // also limited by how long that can be kept up with idle energy U.
    const int64_t mu = min2(fd_task_max_overlap_holes(env, x, t, t2), bound(env, U, F - x->height, 0));
    if (mu > 0) {
      const int64_t kappa = mul(mu, x->height);
      cs[nc++] = candidate{x, kappa};
      N0 -= kappa;
      m0 = min2(m0, x->height);
    }
  }
  if (r < 2 && N0 > 0) r = 2;
  if (r < 2) {
    fd_quicksort(cs, nc, [](const candidate& a, const candidate& b) {
      return a.task->height > b.task->height ? -1 : a.task->height < b.task->height ? 1 : 0;
    });
    int64_t g_all, sk_all;
    fd_task_profile_gap_energy(env, cs, nc, nullptr, L, F, U, m0, bound, &g_all, &sk_all);
    // Replaces the tall tasks' separate energies, already subtracted in N0, by what they can bring
    // together. If a need remains the gap cannot be filled; otherwise over + U is idle energy the
    // gap must hold.
    const __int128 over = static_cast<__int128>(sk_all) + N0 - g_all;
    if (over > 0)
      r = 2;
    else
      *v = clamp(max2(0, clamp(over + U)));
  }
  for (int32_t ci = 0; ci < nc && r < 2; ci++) {
    fd_task* c = cs[ci].task;
    const int64_t h = c->height, d = c->duration;
    const __int128 g = N0 + cs[ci].kappa;
    // g is what is missing without this task, so it must overlap the gap by g / h rounded up: for
    // g 7 and h 3 that is 6 / 3 + 1 = 3.
    if (g > 0) r |= fd_task_energetic_overlap(env, c, clamp((g - 1) / h + 1), t, t2);
    if (r >= 2) break;
    // Such a task fills the free band by itself. The continue is also needed because F1 would be 0
    // and is a divisor further down.
    if (h == F) {
      if (B0 - d < L) r |= fd_task_energetic_overlap(env, c, clamp(static_cast<__int128>(L) + d - B0), t, t2);
      continue;
    }
    const int64_t F1 = F - h, T = min2(d, L);
    __int128 sigma1 = 0;
    if (F1 >= m0) {
      // The candidates are sorted by descending height, so walking from the end meets those that
      // fit beside the task first and can stop at the first one too tall.
      for (int32_t k = nc - 1; k >= 0; k--) {
        if (k == ci) continue;
        if (cs[k].task->height > F1) break;
        sigma1 += cs[k].kappa;
      }
      int64_t g1, sk1;
      fd_task_profile_gap_energy(env, cs, nc, c, T, F1, U, m0, bound, &g1, &sk1);
      sigma1 += static_cast<__int128>(g1) - sk1;
    }
    if (bound(env, U, F1, 1) < T) {
      if (sL) r |= fd_task_forbid_start(env, c, t, t);
      if (sR && r < 2) r |= fd_task_forbid_start(env, c, t2 - d, t2 - d);
    }
    if (r >= 2) break;
    // The band F1 beside the task can be filled no longer than its energy allows: with sigma1 10,
    // U 3 and F1 4 that is 13 / 4 = 3 units, so starts overlapping the gap by 4 or more are
    // forbidden.
    const int64_t v1 = min2(clamp((sigma1 + U) / F1), bound(env, U, F1, 0));
    if (v1 < d && v1 < L) r |= fd_task_forbid_start(env, c, t + v1 + 1 - d, t2 - v1 - 1);
  }
  fd_free(env, cs);
  return r;
}

}  // namespace

int64_t fd_task_profile_least_idle(const lv_foreign_env* env, int64_t length, int64_t lo, int64_t hi, int64_t level,
                                   int64_t ceiling, fd_task_bound_fn bound, int64_t selector) {
  // The binary search needs bound not to decrease as the idle energy grows. It keeps bound(hi) >=
  // length throughout, so the value it ends on is sufficient and the one below is not.
  const int64_t blo = bound(env, lo, level, selector);
  const int64_t bhi = bound(env, hi, level, selector);
  if (bhi < length) return ceiling + 1;
  if (blo >= length || lo >= hi) return lo;
  while (lo < hi) {
    const int64_t mid = (lo + hi) >> 1;
    if (bound(env, mid, level, selector) < length)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int64_t fd_task_profile_usable_height(const lv_foreign_env* env, const fd_task_state* st, int64_t t1, int64_t t2,
                                      int64_t c) {
  const int32_t n = st->n;
  auto* hs = static_cast<int64_t*>(fd_temp_alloc(env, 8 * static_cast<int64_t>(n + 1)));
  int32_t nh = 0;
  for (int32_t i = 0; i < n; i++) {
    const fd_task* t = &st->tasks[i];
    if (t->duration <= 0 || t->height > c || t->height <= 0) continue;
    // Takes a task that can start or end inside the gap; one that can only span it completely has
    // no influence on which heights can be combined there.
    if ((t1 < lst(t) && t->est < t2) || (t1 < t->lct && ect(t) < t2)) hs[nh++] = t->height;
  }
  if (nh == 0) return 0;
  fd_quicksort(hs, nh, [](int64_t a, int64_t b) { return a > b ? -1 : a < b ? 1 : 0; });
  // Holds the height sums reachable so far, starting from 0 alone. For c 10 and heights 4, 4, 3 it
  // grows to 0, 4, 8 and then 0, 3, 4, 7, 8, so the answer is 8.
  fdset z = fdset_pair(env, fd_make_small(0), fd_make_small(0));
  const lv_term cap = fd_task_tagged(c);
  for (int32_t i = 0; i < nh && fd_bound_compare(fdset_max(z), cap) < 0;) {
    int32_t k = i;
    while (k < nh && hs[k] == hs[i]) k++;
    // Equal heights are handled as one group, with no more copies than there are tasks and no more
    // than fit under c.
    fdset steps = fdset_progression(env, min2(k - i, c / hs[i]), hs[i]);
    z = fdset_combine(env, z, steps, fd_make_small(0), cap);
    i = k;
  }
  return fd_task_plain(fdset_max(z));
}

int fd_task_energetic_profile(const lv_foreign_env* env, fd_task_state* st, dvar* capacity, int64_t a, int64_t e,
                              int64_t dmax, fd_task_bound_fn bound, int32_t flags, fd_task_memo_fn memo,
                              fd_scratch* slot) {
  const int32_t n = st->n;
  // The reasoning divides by heights and counts every task as present.
  for (int32_t i = 0; i < n; i++)
    if (st->tasks[i].kind != FD_TASK_MUST || st->tasks[i].height < 1 || st->tasks[i].duration < 1) return 0;
  if (!(a < e)) return 0;
  const int64_t C = fd_task_plain(capacity->max);
  // Fixed-task step check.
  const int32_t q = fd_task_fixed_profile_clip(env, st, a, e);
  for (int32_t i = 0; i + 2 <= q; i++) {
    const fd_task_profile_step* p = st->profile;
    if (p[i].height < C && p[i + 1].height < p[i].height && p[i + 1].height > 0 && !fd_task_step_energy_check(st, i, C))
      return 2;
  }
  // The gap profile.
  if (!fd_task_compulsory_profile(env, st, nullptr, FD_TIME_FIRST, FD_TIME_LAST, capacity)) return 2;
  fd_task_gaps G{};
  G.cap = C;
  G.slack = st->slack;
  G.rem = st->slack;
  // One point for each event time plus the two window borders.
  const int64_t slots = static_cast<int64_t>(st->times_len) + 2;
  G.t = static_cast<int64_t*>(fd_temp_alloc(env, 8 * slots));
  G.g = static_cast<int64_t*>(fd_temp_alloc(env, 8 * slots));
  G.lo = static_cast<int64_t*>(fd_temp_alloc(env, 8 * slots));
  G.hi = static_cast<int64_t*>(fd_temp_alloc(env, 8 * slots));
  {
    int32_t k = 0;
    G.t[k++] = a;
    for (int32_t i = 0; i < st->times_len; i++)
      if (st->times[i] > a && st->times[i] < e) G.t[k++] = st->times[i];
    G.t[k] = e;
    G.k = k;
    // Points and steps both ascend, so s moves forward only and the whole walk is linear.
    int32_t s = 0;
    for (int32_t j = 0; j < k; j++) {
      while (st->profile[s + 1].time <= G.t[j]) s++;
      G.g[j] = st->profile[s].height;
    }
    G.g[k] = 0;
  }
  // The packing and the pair test use just the points, heights and capacity of G; lo and hi are
  // not filled until the idle bounds are computed.
  int r = fd_task_profile_gap_packing(env, st, G);
  for (int32_t i = 0; i + 1 < G.k && r < 1; i++)
    for (int32_t j = i + 1; j < G.k && r < 1; j++)
      if (a < G.t[i] && G.t[j] < e && G.t[j] < G.t[i] + dmax) r |= fd_task_profile_pair_test(env, st, G, G.t[i], G.t[j]);
  // A narrowed task may have gained compulsory part, which would make the gaps in G out of date,
  // so the pass stops at the first change.
  if (r >= 1) return r;
  if (!fd_task_profile_idle_bounds(env, st, &G, bound, flags)) r = 2;
  for (int32_t j = 0; j < G.k; j++) {
    if (r >= 1) return r;
    const int64_t F = G.free(j), L = G.len(j);
    // Skips a gap that is the whole window and gaps that idle energy alone could fill, since those
    // demand nothing from the tasks.
    if (L < e - a && static_cast<__int128>(F) * L - G.hi[j] > 0) {
      int64_t v = 0;
      r |= fd_task_profile_gap_test(env, st, G, j, bound, &v);
      if (v > G.lo[j]) {
        // Raising a lo uses up free slack, so rem is lowered by the same amount to stay the slack
        // not claimed by the lower bounds.
        G.rem -= v - G.lo[j];
        G.lo[j] = v;
      }
    }
  }
  if (r == 0 && (flags & FD_TASK_OPT_USABLE) && memo != nullptr && G.slack < 2 * C)
    r = fd_task_profile_memo_search(env, st, G, bound, memo, slot);
  return r;
}
