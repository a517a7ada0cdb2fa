// cumulatives: N tasks, each with an origin O, a duration D, an end
// E = O + D, a height H and a machine, on M machines, each with an
// identifier and a limit. At every time at which some task assigned to a
// machine runs, the heights of the tasks assigned to it and running then
// sum to at most the machine's limit (at-most mode) or at least it
// (at-least mode). Heights and limits may be negative.
//
// State: '$fd_cumulatives'(N, M, Options, Tasks, Machines, InPlay, Aside,
// Handle, Stamp): Tasks a list of t(O, D, E, H, Machine) and Machines a
// list of m(Id, Limit), every variable a pair p(X, Attribute), the
// identifiers strictly ascending; Options 1 at-most (else at-least), 2
// values of a task forbidden on every machine it may use are removed, 4
// energy reasoning over the tasks' windows, 8 in a call that does not
// continue the previous one (after backtracking, or when a limit moved)
// only the tasks up to the first one with an unfixed variable (by number)
// are pruned by the sweep, the others only checked; InPlay the number of
// tasks at the front of the block's order that are not yet fixed, Aside
// the number of fixed ones behind them; Stamp one higher at every call.
//
// A call: O + D = E on bounds (first the place that two of the three kept
// equal up to a constant fix, coreferenced_places.h), a height kept equal
// to its machine's limit weighed against the others, the sweep of every machine a task may use
// (cumulatives_sweep.cpp), with option 4 the energy of windows, repeated
// until nothing changes; then fully fixed tasks are set aside. The tasks
// in play are kept sorted by end maximum, with suffix minima of origin
// minimum, so that the tasks that may meet a window are found without a
// scan of all; the order is rebuilt only in a call that does not continue
// the last one. Everything is reasoned in at-most form: in at-least mode
// heights and limits change sign.
//
// With option 4, besides, per task that can raise a sum: over the window
// [its least origin, its greatest end) and the machines it may use (for a
// task fixed on a machine with a part it surely runs in, over the parts of
// that window lost since the last call), the least energy the tasks bring
// (negative heights over their greatest overlap, positive ones over their
// least overlap when surely on those machines) may not pass the most the
// machines can take (a limit of 0 or more over the time some task may be
// there, a negative one over the longest overlap of a task fixed on it).
// The slack prunes: a task whose negative energy is needed goes to those
// machines and overlaps the window enough; a task surely there overlaps it
// at most so much and has its height capped; a task that would pass the
// limit there leaves them. Per machine, the windows between a start and an
// end of tasks fixed on it are checked the same way.
#include <cstring>
#include <initializer_list>

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/quicksort.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"
#include "sched/coreferenced_places.h"
#include "sched/cumulatives.h"
#include "sched/profile.h"

namespace fd_cumulatives {

bool run::link(int32_t t) {
  for (;;) {
    const bool before = changed;
    changed = false;
    if (!narrow(var(t, V_O), lo(t, V_E) - hi(t, V_D), hi(t, V_E) - lo(t, V_D)) ||
        !narrow(var(t, V_D), lo(t, V_E) - hi(t, V_O), hi(t, V_E) - lo(t, V_O)) ||
        !narrow(var(t, V_E), lo(t, V_O) + lo(t, V_D), hi(t, V_O) + hi(t, V_D)))
      return false;
    const bool now = changed;
    changed = before || now;
    if (!now) return true;
  }
}

int32_t run::candidates(int64_t a, int64_t z, int32_t* out) const {
  int32_t count = 0;
  auto take = [&](int32_t t) {
    if (a < hi(t, V_E) && lo(t, V_O) < z && hi(t, V_D) > 0) out[count++] = t;
  };
  // The first task in play whose key passes a.
  int32_t l = 0, h = b->in_play;
  while (l < h) {
    const int32_t mid = l + (h - l) / 2;
    if (b->key[b->order[mid]] > a) h = mid;
    else l = mid + 1;
  }
  for (int32_t p = l; p < b->in_play && b->suffix_min[p] < z; p++) take(b->order[p]);
  for (int32_t p = b->in_play; p < b->in_play + b->aside && b->suffix_min[p] < z; p++) take(b->order[p]);
  return count;
}

}  // namespace fd_cumulatives

namespace {

using namespace fd_cumulatives;

void cumulatives_destroy(void* p) {
  auto* b = static_cast<block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool task_well_formed(lv_term t) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 5) return false;
  for (unsigned i = 1; i <= 5; i++)
    if (!fd_is_pair(fd_arg(t, i))) return false;
  return true;
}

bool state_well_formed(lv_term s) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 9) return false;
  for (unsigned i : {1u, 2u, 3u, 6u, 7u, 9u})
    if (!fd_is_small(fd_deref(fd_arg(s, i)))) return false;
  lv_term tasks = fd_arg(s, 4), machines = fd_arg(s, 5);
  if (fd_proper_length(tasks) != fd_small_value(fd_deref(fd_arg(s, 1))) ||
      fd_proper_length(machines) != fd_small_value(fd_deref(fd_arg(s, 2))))
    return false;
  for (lv_term l = fd_deref(tasks); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    if (!task_well_formed(fd_list_cells(l)[0])) return false;
  int64_t last = INT64_MIN;
  for (lv_term l = fd_deref(machines); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term mt = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(mt) || fd_functor_arity(fd_functor_of(mt)) != 2 || !fd_is_small(fd_deref(fd_arg(mt, 1))) ||
        !fd_is_pair(fd_arg(mt, 2)))
      return false;
    const int64_t id = fd_small_value(fd_deref(fd_arg(mt, 1)));
    if (id <= last) return false;
    last = id;
  }
  return true;
}

block* cumulatives_create(lv_foreign_env* env, lv_term_ref new_state, int32_t n, int32_t m) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const size_t size = sizeof(block) + 16 * 16 + static_cast<size_t>(5 * n + m) * sizeof(dvar) +
                      static_cast<size_t>(m) * 8 + static_cast<size_t>(n) * (6 * 8 + 4 + 1);
  auto* b = static_cast<block*>(fd_new_handle_block(env, size, fd_arg(state, 8), 0));
  *b = block{};
  b->destroy = cumulatives_destroy;
  b->env = env;
  b->n = n;
  b->m = m;
  char* p = reinterpret_cast<char*>(b) + ((sizeof(block) + 15) & ~size_t{15});
  b->v = carve<dvar>(&p, 5 * n);
  b->limit = carve<dvar>(&p, m);
  b->ids = carve<int64_t>(&p, m);
  b->base_omin = carve<int64_t>(&p, n);
  b->base_emax = carve<int64_t>(&p, n);
  b->last_omin = carve<int64_t>(&p, n);
  b->last_emax = carve<int64_t>(&p, n);
  b->key = carve<int64_t>(&p, n);
  b->suffix_min = carve<int64_t>(&p, n);
  b->order = carve<int32_t>(&p, n);
  b->playing = carve<char>(&p, n);
  LV_ASSERT(p <= reinterpret_cast<char*>(b) + size);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * (5 * n + m)));
  state = fd_deref(fd_termref(env, new_state));
  b->options = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 3))));
  int32_t t = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++) {
    lv_term task = fd_deref(fd_list_cells(l)[0]);
    for (int k = 0; k < 5; k++) fd_pair_take(env, fd_arg(task, static_cast<unsigned>(k + 1)), &b->refs[10 * t + 2 * k], &b->v[5 * t + k]);
    b->order[t] = t;
  }
  int32_t j = 0;
  for (lv_term l = fd_deref(fd_arg(state, 5)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++) {
    lv_term mt = fd_deref(fd_list_cells(l)[0]);
    b->ids[j] = fd_small_value(fd_deref(fd_arg(mt, 1)));
    fd_pair_take(env, fd_arg(mt, 2), &b->refs[10 * n + 2 * j], &b->limit[j]);
  }
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[4] = cells[5] = FD_NIL;
  // What the posting says for the life of the propagator.
  const int64_t sign = (b->options & OPT_AT_MOST) ? 1 : -1;
  b->window_a = FD_PLAIN_BIG;
  b->window_b = -FD_PLAIN_BIG;
  b->least_top = FD_PLAIN_BIG;
  for (t = 0; t < n; t++) {
    const dvar* v = &b->v[5 * t];
    b->base_omin[t] = fd_plain_bound(v[V_O].min);
    b->base_emax[t] = fd_plain_bound(v[V_E].max);
    b->window_a = b->base_omin[t] < b->window_a ? b->base_omin[t] : b->window_a;
    b->window_b = b->base_emax[t] > b->window_b ? b->base_emax[t] : b->window_b;
    const int64_t dmax = fd_plain_bound(v[V_D].max);
    b->longest = dmax > b->longest ? dmax : b->longest;
    const int64_t least = sign > 0 ? fd_plain_bound(v[V_H].min) : -fd_plain_bound(v[V_H].max);
    const int64_t top = sign > 0 ? fd_plain_bound(v[V_H].max) : -fd_plain_bound(v[V_H].min);
    b->least_top = top < b->least_top ? top : b->least_top;
    b->negative = b->negative || least < 0;
  }
  return b;
}

// The window energy of option 4, with its scratch for one call.
struct energy_pass {
  run& r;
  int32_t* cand;
  int64_t* least_over;  // per candidate
  int64_t* most_over;
  __int128* energy;
  char* inside;
  int64_t* longest;  // per machine, of tasks fixed on it

  block* b() const { return r.b; }
  // The least overlap of a task with [a, z) (when it is there at all).
  int64_t least_overlap(int32_t t, int64_t a, int64_t z) const {
    int64_t o = z - r.hi(t, V_O);
    o = r.lo(t, V_E) - a < o ? r.lo(t, V_E) - a : o;
    o = r.lo(t, V_D) < o ? r.lo(t, V_D) : o;
    o = z - a < o ? z - a : o;
    return o > 0 ? o : 0;
  }
  // The greatest overlap of a task with [a, z) over its origin values at
  // its greatest duration (an over-estimate that ignores the end).
  int64_t greatest_overlap(int32_t t, int64_t a, int64_t z) const {
    const int64_t dmax = r.hi(t, V_D), omin = r.lo(t, V_O), omax = r.hi(t, V_O);
    if (dmax <= 0 || omin >= z || omax < a - dmax + 1) return 0;
    const int64_t n = dmax < z - a ? dmax : z - a;
    const int64_t h = dmax < z - a ? a : z - dmax, last = z - n;  // origins in [h, last] overlap by n
    const int64_t from = omin > h ? omin : h, to = omax < last ? omax : last;
    dvar* o = r.var(t, V_O);
    if (from <= to && (omin == omax || dvar_intersects_interval(r.env, o, fd_make_small(from), fd_make_small(to))))
      return n;
    int64_t best = 0;
    const int64_t below = omin == omax ? (omin < h ? omin : DVAR_PLAIN_INF) : dvar_prev_value(o, h);
    const int64_t above = omin == omax ? (omin > last ? omin : DVAR_PLAIN_SUP) : dvar_next_value(o, last);
    if (below != DVAR_PLAIN_INF && below >= omin && n - (h - below) > best) best = n - (h - below);
    if (above != DVAR_PLAIN_SUP && above <= omax && n - (above - last) > best) best = n - (above - last);
    return best;
  }

  // The energy of the window [a, z) on the machines of S, and what it
  // prunes.
  bool window(int64_t a, int64_t z, fdset S) {
    if (a >= z || a <= -FD_PLAIN_BIG || z >= FD_PLAIN_BIG) return true;
    const int32_t count = r.candidates(a, z, cand);
    for (int32_t j = 0; j < b()->m; j++) longest[j] = 0;
    __int128 x = 0, total = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
      const int32_t t = cand[i];
      bool in;
      if (r.machine_fixed(t)) {
        in = fdset_member(r.var(t, V_M)->min, S) != 0;
        if (!in) continue;
      } else {
        const int rel = fdset_compare(dvar_get_set(r.env, r.var(t, V_M)), S);
        if (rel == FDSET_DISJOINT) continue;
        in = rel == FDSET_EQUAL || rel == FDSET_INSIDE;
      }
      cand[kept] = t;
      inside[kept] = in;
      least_over[kept] = least_overlap(t, a, z);
      most_over[kept] = greatest_overlap(t, a, z);
      const int64_t c = r.least(t);
      energy[kept] = c <= 0 ? static_cast<__int128>(c) * most_over[kept]
                     : in   ? static_cast<__int128>(c) * least_over[kept]
                            : 0;
      if (r.machine_fixed(t)) {
        const int32_t j = r.machine_of(r.lo(t, V_M));
        if (j >= 0 && least_over[kept] > longest[j]) longest[j] = least_over[kept];
      }
      x += most_over[kept];
      total += energy[kept];
      kept++;
    }
    __int128 capacity = 0;
    for (int32_t j = 0; j < b()->m; j++) {
      if (!fdset_member(fd_make_small(b()->ids[j]), S)) continue;
      const int64_t lambda = r.cap(j);
      const __int128 w = lambda >= 0 ? (x < z - a ? x : z - a) : longest[j];
      capacity += static_cast<__int128>(lambda) * w;
    }
    if (total > capacity) return false;
    for (int32_t i = 0; i < kept; i++) {
      const int32_t t = cand[i];
      if (!b()->playing[t]) continue;
      const __int128 others = total - energy[i];
      const __int128 f = others > capacity ? others - capacity : capacity - others;
      const int64_t c = r.least(t);
      if (c <= 0) {
        if (others > capacity && !required_overlap(t, a, z, f, S)) return false;
      } else if (inside[i]) {
        if (!limited_overlap(t, a, z, f, c)) return false;
      } else if (total + static_cast<__int128>(c) * least_over[i] > capacity) {
        if (!r.note(dvar_prune_set(r.env, r.var(t, V_M), S))) return false;
      }
    }
    return true;
  }
  // Without t's negative energy f too much lies in the window: t goes to
  // the machines of S and overlaps the window by at least f / |height|.
  bool required_overlap(int32_t t, int64_t a, int64_t z, __int128 f, fdset S) {
    const int64_t c = -r.least(t);
    if (c <= 0) return false;
    if (!r.note(dvar_fix_set(r.env, r.var(t, V_M), S))) return false;
    const int64_t d = run::clamp((f + c - 1) / c), dmax = r.hi(t, V_D);
    if (!r.narrow(r.var(t, V_O), d + a - dmax, z - d) || !r.narrow(r.var(t, V_E), a + d, dmax + z - d) ||
        !r.narrow(r.var(t, V_D), d, dmax))
      return false;
    if (r.hi(t, V_O) < a && !r.narrow(r.var(t, V_D), d + a - r.hi(t, V_O), dmax)) return false;
    if (z < r.lo(t, V_E) && !r.narrow(r.var(t, V_D), r.lo(t, V_E) + d - z, dmax)) return false;
    if (!r.link(t)) return false;
    const int64_t most = greatest_overlap(t, a, z);
    if (most == 0) return false;
    return r.cap_height(t, -run::clamp((f + most - 1) / most)) && r.link(t);
  }
  // t surely lies in the window's machines and slack f is left: it may not
  // overlap the window by f / height + 1 or more, and its height is capped
  // by its least overlap.
  bool limited_overlap(int32_t t, int64_t a, int64_t z, __int128 f, int64_t c) {
    const int64_t d = run::clamp(f / c + 1);
    if (z - a >= d) {
      const int64_t dmin = r.lo(t, V_D);
      if (dmin >= d && (!r.remove_at_bound(r.var(t, V_O), d + a - dmin, z - d) ||
                        !r.remove_at_bound(r.var(t, V_E), a + d, dmin + z - d)))
        return false;
      if (z - d >= r.hi(t, V_O) && r.lo(t, V_E) >= a + d && r.hi(t, V_D) >= d &&
          !r.narrow(r.var(t, V_D), r.lo(t, V_D), d - 1))
        return false;
      if (!r.link(t)) return false;
    }
    const int64_t g = least_overlap(t, a, z);
    if (g > 0 && (!r.cap_height(t, run::clamp(f / g)) || !r.link(t))) return false;
    return true;
  }

  // The window of every task in play that can raise a sum, over the
  // machines it may use; a task fixed on a machine with a part it surely
  // runs in looks only at what its window lost since ref_omin / ref_emax.
  bool windows(const int64_t* ref_omin, const int64_t* ref_emax) {
    int64_t smallest = FD_PLAIN_BIG;
    for (int32_t j = 0; j < b()->m; j++) smallest = r.cap(j) < smallest ? r.cap(j) : smallest;
    for (int32_t p = 0; p < b()->in_play; p++) {
      const int32_t t = b()->order[p];
      const int64_t c = r.least(t);
      if (c <= 0 && c <= smallest) continue;
      const fdset S = dvar_get_set(r.env, r.var(t, V_M));
      if (dvar_is_fixed(r.var(t, V_M)) && r.hi(t, V_O) < r.lo(t, V_E)) {
        if (!window(ref_omin[t], r.lo(t, V_O), S) || !window(r.hi(t, V_E), ref_emax[t], S)) return false;
      } else if (!window(r.lo(t, V_O), r.hi(t, V_E), S)) {
        return false;
      }
    }
    return true;
  }

  // Per machine, the windows between a start and an end of tasks fixed on
  // it: what surely lies there may not pass what the machine can take.
  bool fixed_windows() {
    for (int32_t j = 0; j < b()->m; j++) {
      const int64_t lambda = r.cap(j);
      if (lambda < 0) continue;
      // The starts in least_over, the ends in most_over.
      int32_t count = 0;
      for (int32_t t = 0; t < b()->n; t++)
        if (r.machine_fixed(t) && r.lo(t, V_M) == b()->ids[j] && r.lo(t, V_D) > 0) {
          least_over[count] = r.lo(t, V_O);
          most_over[count++] = r.hi(t, V_E);
        }
      for (int32_t s = 0; s < count; s++)
        for (int32_t e = 0; e < count; e++) {
          const int64_t a = least_over[s], z = most_over[e];
          if (a >= z) continue;
          __int128 sum = 0;
          for (int32_t t = 0; t < b()->n; t++) {
            if (!r.on(t, j) || r.hi(t, V_D) <= 0) continue;
            const int64_t c = r.least(t);
            if (r.machine_fixed(t) && c > 0) {
              // Its least overlap with the window, at its least duration.
              const int64_t d = r.lo(t, V_D);
              int64_t over = d < z - a ? d : z - a;
              over = r.lo(t, V_O) + d - a < over ? r.lo(t, V_O) + d - a : over;
              over = z - r.hi(t, V_O) < over ? z - r.hi(t, V_O) : over;
              if (over > 0) sum += static_cast<__int128>(c) * over;
            } else if (c < 0) {
              // At most its whole window's overlap lowers the energy.
              int64_t over = r.hi(t, V_D) < z - a ? r.hi(t, V_D) : z - a;
              over = r.hi(t, V_E) - a < over ? r.hi(t, V_E) - a : over;
              over = z - r.lo(t, V_O) < over ? z - r.lo(t, V_O) : over;
              if (over > 0) sum += static_cast<__int128>(c) * over;
            }
          }
          if (sum > static_cast<__int128>(lambda) * (z - a)) return false;
        }
    }
    return true;
  }
};

bool task_fixed(const block* b, int32_t t) {
  for (int k = 0; k < 5; k++)
    if (!dvar_is_fixed(&b->v[5 * t + k])) return false;
  return true;
}

// The tasks of machine j for the sweep: one adds its least height where it
// surely runs on j, and its least below 0 wherever it may be there.
struct machine_tasks {
  const run& r;
  int32_t j;
  int32_t count() const { return r.b->n; }
  int32_t task(int32_t p) const { return p; }
  // A task's compulsory part [from, to), empty unless its duration is at
  // least 1.
  bool core(int32_t t, int64_t* from, int64_t* to) const {
    if (r.lo(t, V_D) < 1) return false;
    *from = r.hi(t, V_O);
    *to = r.lo(t, V_O) + r.lo(t, V_D);
    return *from < *to;
  }
  int64_t least_at(int32_t u, int64_t x) const {
    int64_t from, to;
    if (!r.on(u, j) || r.hi(u, V_D) < 1 || !(r.lo(u, V_O) <= x && x < r.hi(u, V_E))) return 0;
    const int64_t least = r.least(u);
    if (dvar_is_fixed(r.var(u, V_M)) && core(u, &from, &to) && from <= x && x < to) return least;
    return least < 0 ? least : 0;
  }
  // Where its compulsory part or its window begins or ends.
  int marks(int32_t u, int64_t* xs) const {
    xs[0] = xs[1] = r.lo(u, V_O);  // an empty part: no mark of its own
    core(u, &xs[0], &xs[1]);
    xs[2] = r.lo(u, V_O);
    xs[3] = r.hi(u, V_E);
    return 4;
  }
};

// Where a task fixed on machine j with a height H = Limit + k (H kept equal
// to j's limit up to k, as unifications and equations leave it) surely
// runs, the other tasks there make up the difference: in at-most form, the
// least their heights can sum to may not pass -k (negated in at-least
// mode). The sweep holds H and the limit as records of their own and would
// only move the limit's bound by the others' heights a call, without end
// over an unbounded limit. False when a task breaks this.
bool heights_within_own_limit(const run& r) {
  const block* b = r.b;
  for (int32_t t = 0; t < b->n; t++) {
    const dvar *h = r.var(t, V_H), *machine = r.var(t, V_M);
    if (dvar_is_fixed(h) || !dvar_is_fixed(machine)) continue;
    const int32_t j = r.machine_of(fd_small_value(machine->min));
    if (j < 0 || dvar_is_fixed(&b->limit[j])) continue;
    const lv_term la = dvar_attribute(&b->limit[j]), ha = dvar_attribute(h);
    const machine_tasks tasks{r, j};
    int64_t k, a, e;
    if (la == 0 || ha == 0 || !fd_coreferenced(la, ha, &k) || !tasks.core(t, &a, &e)) continue;
    if (!fd_others_within_room(tasks, t, a, e, -static_cast<__int128>(r.sign) * k)) return false;
  }
  return true;
}

// Per position, the least origin minimum from it to the end of its group.
void suffix_minima(block* b) {
  const int32_t groups[3] = {0, b->in_play, b->in_play + b->aside};
  for (int g = 0; g < 2; g++) {
    int64_t least = FD_PLAIN_BIG;
    for (int32_t p = groups[g + 1] - 1; p >= groups[g]; p--) {
      const int64_t o = fd_plain_bound(b->v[5 * b->order[p] + V_O].min);
      least = o < least ? o : least;
      b->suffix_min[p] = least;
    }
  }
}

int finish(lv_foreign_env* env, char* scratch, fd_t new_state, fd_t actions, fd_t goal, int status) {
  fd_free(env, scratch);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}

}  // namespace

int cumulatives(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 9 ||
      (fd_is_ref(fd_deref(fd_arg(given, 8))) && !state_well_formed(given))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "cumulatives: malformed state");
    return 0;
  }
  fd_scratch_reset(env);
  fd_termref(env, actions) = FD_NIL;
  lv_term handle;
  int64_t stamp;
  int fresh;
  lv_term state = fd_mutable_begin_update(env, given, &handle, &stamp, &fresh, 0);
  fd_termref(env, new_state) = state;
  fd_profile_init(env);
  block* b;
  const bool first = fd_is_ref(handle);
  if (first) {
    const int64_t n = fd_small_value(fd_deref(fd_arg(state, 1)));
    if (n == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = cumulatives_create(env, new_state, static_cast<int32_t>(n),
                           static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 2)))));
    state = fd_deref(fd_termref(env, new_state));
    // Every machine variable within the identifiers.
    fdset_builder ids;
    fdset_builder_init(&ids);
    for (int32_t j = 0; j < b->m; j++) fdset_builder_add_value(env, &ids, fd_make_small(b->ids[j]));
    for (int32_t t = 0; t < b->n; t++)
      if (dvar_fix_set(env, &b->v[5 * t + V_M], ids.head) < 0) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  } else {
    b = static_cast<block*>(fd_handle_pointer(handle));
  }
  int64_t in_play = fd_small_value(fd_deref(fd_arg(state, 6)));
  int64_t aside = fd_small_value(fd_deref(fd_arg(state, 7)));
  if (in_play < 0 || aside < 0 || in_play + aside != b->n) {
    in_play = b->n;
    aside = 0;
  }
  b->in_play = static_cast<int32_t>(in_play);
  b->aside = static_cast<int32_t>(aside);
  for (int32_t j = 0; j < b->m; j++) dvar_refresh(env, &b->limit[j]);
  if (!first)
    for (int32_t p = 0; p < b->in_play; p++)
      for (int k = 0; k < 5; k++) dvar_refresh(env, &b->v[5 * b->order[p] + k]);
  for (int32_t p = 0; p < b->n; p++) b->playing[b->order[p]] = p < b->in_play;
  // Whether this call continues the state the last one left, with the
  // limits where they were: then the order is still sorted and the last
  // bounds are the reference, else the base bounds.
  __int128 slack = 0;
  for (int32_t j = 0; j < b->m; j++)
    slack += static_cast<__int128>(fd_plain_bound(b->limit[j].max)) - fd_plain_bound(b->limit[j].min);
  const bool continues = !first && stamp == b->ref_stamp && slack == b->slack;
  b->ref_stamp = stamp + 1;
  b->slack = slack;
  run r{env, b, (b->options & OPT_AT_MOST) ? int64_t{1} : int64_t{-1}, false, INT32_MAX};
  if ((b->options & OPT_LEADING) && !continues)
    for (int32_t p = 0; p < b->in_play; p++) {
      const int32_t t = b->order[p];
      if (!task_fixed(b, t) && t < r.leading) r.leading = t;
    }
  // Scratch of the call: the export list, the energy pass's arrays and the
  // bounds its windows start from.
  const int64_t n = b->n, m = b->m;
  const size_t size = 16 * 16 + static_cast<size_t>(n) * (4 * 5 + 4 + 8 + 8 + 16 + 1 + 8 + 8) + static_cast<size_t>(m) * 8;
  char* scratch = static_cast<char*>(fd_malloc(env, size));
  char* p = scratch;
  auto* exported = carve<int32_t>(&p, 5 * n);
  energy_pass energy{r,
                     carve<int32_t>(&p, n),
                     carve<int64_t>(&p, n),
                     carve<int64_t>(&p, n),
                     carve<__int128>(&p, n),
                     carve<char>(&p, n),
                     carve<int64_t>(&p, m)};
  int64_t* prev_omin = carve<int64_t>(&p, n);
  int64_t* prev_emax = carve<int64_t>(&p, n);
  LV_ASSERT(p <= scratch + size);

  for (int32_t q = 0; q < b->in_play; q++) {
    const int32_t t = b->order[q];
    if (!r.note(fd_task_coreferenced_places(env, r.var(t, V_O), r.var(t, V_D), r.var(t, V_E))) || !r.link(t))
      return finish(env, scratch, new_state, actions, goal, 4);
  }
  if (!heights_within_own_limit(r)) return finish(env, scratch, new_state, actions, goal, 4);
  if (!continues) {
    for (int32_t q = 0; q < b->in_play; q++) b->key[b->order[q]] = r.hi(b->order[q], V_E);
    const int64_t* key = b->key;
    fd_quicksort(b->order, b->in_play, [key](int32_t x, int32_t y) { return key[x] < key[y] ? -1 : key[x] > key[y] ? 1 : 0; });
    suffix_minima(b);
  }
  const int64_t* ref_omin = continues ? b->last_omin : b->base_omin;
  const int64_t* ref_emax = continues ? b->last_emax : b->base_emax;
  // Rounds until nothing changes (each narrows some domain).
  for (int round = 0; round < 1000; round++) {
    r.changed = false;
    if (!cumulatives_sweep(r, b->window_a, b->window_b)) return finish(env, scratch, new_state, actions, goal, 4);
    if (b->options & OPT_ENERGY) {
      if (!energy.fixed_windows() || !energy.windows(ref_omin, ref_emax))
        return finish(env, scratch, new_state, actions, goal, 4);
      for (int32_t t = 0; t < b->n; t++) {
        prev_omin[t] = r.lo(t, V_O);
        prev_emax[t] = r.hi(t, V_E);
      }
      ref_omin = prev_omin;
      ref_emax = prev_emax;
    }
    if (!r.changed) break;
  }
  // The bounds the next call starts from; the base ones too when no
  // backtracking can return to an earlier state of this propagator.
  int32_t count = 0;
  for (int32_t q = 0; q < b->in_play; q++) {
    const int32_t t = b->order[q];
    b->last_omin[t] = r.lo(t, V_O);
    b->last_emax[t] = r.hi(t, V_E);
    if (fresh && slack == 0) {
      b->base_omin[t] = b->last_omin[t];
      b->base_emax[t] = b->last_emax[t];
    }
    for (int k = 0; k < 5; k++) exported[count++] = 5 * t + k;
  }
  // Fully fixed tasks go behind the others, in front of those set aside
  // before, keeping the order of the rest.
  int32_t front = 0, moved = 0;
  for (int32_t q = 0; q < b->in_play; q++) {
    const int32_t t = b->order[q];
    if (task_fixed(b, t)) energy.cand[moved++] = t;
    else b->order[front++] = t;
  }
  std::memcpy(b->order + front, energy.cand, static_cast<size_t>(moved) * sizeof(int32_t));
  if (moved > 0) {
    b->in_play = front;
    b->aside += moved;
    for (int32_t q = 0; q < b->n; q++) b->playing[b->order[q]] = q < b->in_play;
    suffix_minima(b);
  }
  bool limits_fixed = true;
  for (int32_t j = 0; j < b->m; j++) limits_fixed = limits_fixed && dvar_is_fixed(&b->limit[j]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[6] = fd_make_small(b->in_play);
  cells[7] = fd_make_small(b->aside);
  dvar_export_changed(env, b->v, exported, count, actions);
  return finish(env, scratch, new_state, actions, goal, b->in_play == 0 && limits_fixed ? 3 : 2);
}
