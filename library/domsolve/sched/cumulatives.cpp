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
// are pruned by the segments, the others only checked; InPlay the number of tasks at
// the front of the block's order that are not yet fixed.
//
// Everything is reasoned in at-most form: in at-least mode heights and
// limits change sign. Per machine, the times at which the tasks' bounds
// change cut the axis into segments over which each task is either surely
// running (a compulsory part, when its machine is fixed), possibly
// running or not running. Over a segment the least possible sum counts the
// least height of each surely running task and the least height, when
// negative, of each possible one; where some task surely runs that sum may
// not pass the limit. A task whose own least height would make the sum
// pass the limit over a segment may not be there: it leaves the machine
// when it surely covers the segment, else, on its only machine, moves its
// origin, end and duration away; a task that surely covers a segment gets
// its height capped; and a task whose negative height is needed to keep a
// segment under the limit goes to the machine over the segment.
//
// With option 4, besides, per task that can raise a sum: over the window
// [its least origin, its greatest end) and the machines it may use, the
// least energy the tasks bring (negative heights over their greatest
// overlap, positive ones over their least overlap when surely on those
// machines) may not pass the most the machines can take (a limit of 0 or
// more over the time some task may be there, a negative one over the
// longest overlap of a task fixed on it). The slack prunes: a task whose
// negative energy is needed goes to those machines and overlaps the window
// enough; a task surely there overlaps it at most so much and has its
// height capped; a task that would pass the limit there leaves them.
#include <algorithm>
#include <vector>

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

enum { V_O = 0, V_D = 1, V_E = 2, V_H = 3, V_M = 4 };
enum : int32_t { OPT_AT_MOST = 1, OPT_EVERY_MACHINE = 2, OPT_ENERGY = 4, OPT_LEADING = 8 };

struct cumulatives_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // five pairs per task, then one per machine
  int32_t n, m;
  int32_t options;
  int64_t stamp;  // the stamp the last call left in the state term
  __int128 slack; // the limits' spread (max - min summed) in the last call
  int32_t* order;  // tasks not yet fixed first
  int64_t* ids;    // machine identifiers, ascending
  dvar* v;         // five per task
  dvar* limit;     // per machine
};

void cumulatives_destroy(void* p) {
  auto* b = static_cast<cumulatives_block*>(p);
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
  for (unsigned i : {1u, 2u, 3u, 6u, 7u})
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

cumulatives_block* cumulatives_create(lv_foreign_env* env, lv_term_ref new_state, int32_t n, int32_t m) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(cumulatives_block) + static_cast<size_t>(5 * n + m) * sizeof(dvar) +
                static_cast<size_t>(m) * sizeof(int64_t) + static_cast<size_t>(n) * sizeof(int32_t);
  auto* b = static_cast<cumulatives_block*>(fd_new_handle_block(env, size, fd_arg(state, 8), 0));
  *b = cumulatives_block{};
  b->destroy = cumulatives_destroy;
  b->env = env;
  b->n = n;
  b->m = m;
  b->v = reinterpret_cast<dvar*>(b + 1);
  b->limit = b->v + 5 * n;
  b->ids = reinterpret_cast<int64_t*>(b->limit + m);
  b->order = reinterpret_cast<int32_t*>(b->ids + m);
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
  return b;
}

// A gap task of a machine: its gap [d, e] and the least sum h recorded
// over it.
struct gap_task {
  int32_t t;
  int64_t d, e;
  __int128 h;
  bool recorded;
};

struct run {
  lv_foreign_env* env;
  cumulatives_block* b;
  int64_t sign;  // 1 at-most, -1 at-least
  bool changed = false;
  // Per task and machine (with option 2): the origin, end and duration
  // values the machine forbids, as intervals; a task keeps only values some
  // machine of its domain allows.
  struct forbidden {
    int32_t task, machine, kind;
    int64_t lo, hi;
  };
  std::vector<forbidden> forbid;
  std::vector<char> playing;  // per task: in play (not set aside)
  int32_t leading = INT32_MAX;  // the segments prune tasks up to this number only

  dvar* var(int32_t t, int k) { return &b->v[5 * t + k]; }
  int64_t lo(int32_t t, int k) { return fd_plain_bound(var(t, k)->min); }
  int64_t hi(int32_t t, int k) { return fd_plain_bound(var(t, k)->max); }
  // The least height in at-most form, and its greatest.
  int64_t least(int32_t t) { return sign > 0 ? lo(t, V_H) : -hi(t, V_H); }
  // The limit in at-most form.
  int64_t cap(int32_t j) { return sign > 0 ? fd_plain_bound(b->limit[j].max) : -fd_plain_bound(b->limit[j].min); }

  bool narrow(dvar* d, int64_t a, int64_t z) {
    int r = dvar_fix_interval(env, d, fd_tagged_bound(a), fd_tagged_bound(z));
    if (r < 0) return false;
    if (r > 0) changed = true;
    return true;
  }
  bool remove(dvar* d, int64_t a, int64_t z) {
    if (a > z) return true;
    int r = dvar_prune_interval(env, d, fd_tagged_bound(a), fd_tagged_bound(z));
    if (r < 0) return false;
    if (r > 0) changed = true;
    return true;
  }
  // The height in at-most form at most c.
  bool cap_height(int32_t t, int64_t c) {
    return sign > 0 ? narrow(var(t, V_H), -FD_PLAIN_BIG, c) : narrow(var(t, V_H), -c, FD_PLAIN_BIG);
  }

  // O + D = E on bounds; false on failure.
  bool link(int32_t t) {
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

  bool on(int32_t t, int32_t j) { return dvar_contains(var(t, V_M), fd_make_small(b->ids[j])) != 0; }
  bool fixed_on(int32_t t, int32_t j) { return dvar_is_fixed(var(t, V_M)) && lo(t, V_M) == b->ids[j]; }
  // The part [omax, emin) a task surely runs in, when it has one.
  bool compulsory(int32_t t, int64_t* a, int64_t* z) {
    *a = hi(t, V_O);
    *z = lo(t, V_E);
    return lo(t, V_D) > 0 && *a < *z;
  }

  // One machine: false on failure.
  bool sweep(int32_t j) {
    const int64_t lambda = cap(j), id = b->ids[j];
    std::vector<int32_t> tasks;
    std::vector<int64_t> cuts;
    for (int32_t t = 0; t < b->n; t++) {
      if (hi(t, V_D) <= 0 || !on(t, j)) continue;
      tasks.push_back(t);
      cuts.insert(cuts.end(), {lo(t, V_O), hi(t, V_O), lo(t, V_E), hi(t, V_E)});
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // The gap tasks of the machine: fixed on it, raising the sum, surely
    // running (duration at least 1) but without a part they surely run in;
    // such a task runs at some time of its gap [emin - 1, omax].
    std::vector<gap_task> gaps;
    for (int32_t t : tasks)
      if (fixed_on(t, j) && least(t) > 0 && lo(t, V_D) > 0 && hi(t, V_O) >= lo(t, V_E))
        gaps.push_back({t, lo(t, V_E) - 1, hi(t, V_O), 0, false});
    for (size_t s = 0; s + 1 < cuts.size(); s++) {
      const int64_t a = cuts[s], z = cuts[s + 1];
      // Who surely runs over [a, z) on this machine, who may.
      __int128 sum = 0;
      int64_t present = 0;
      std::vector<int32_t> here;
      std::vector<char> sure;
      for (int32_t t : tasks) {
        if (hi(t, V_D) <= 0 || !on(t, j) || lo(t, V_O) >= z || hi(t, V_E) <= a) continue;
        int64_t ca, cz;
        const bool s_run = fixed_on(t, j) && compulsory(t, &ca, &cz) && ca <= a && z <= cz;
        here.push_back(t);
        sure.push_back(s_run);
        if (s_run) {
          present++;
          sum += least(t);
        } else if (least(t) < 0) {
          sum += least(t);
        }
      }
      if (present > 0 && sum > lambda) return false;
      // The least sum the others bring over each gap this segment meets; a
      // gap task narrowed earlier in this walk may count here itself.
      for (gap_task& g : gaps) {
        if (a > g.e || z <= g.d) continue;
        __int128 others = sum;
        for (size_t i = 0; i < here.size(); i++)
          if (here[i] == g.t && sure[i]) others -= least(g.t);
        if (!g.recorded || others < g.h) {
          g.h = others;
          g.recorded = true;
        }
      }
      for (size_t i = 0; i < here.size(); i++) {
        const int32_t t = here[i];
        if (t > leading) continue;
        if (!on(t, j) || hi(t, V_D) <= 0) continue;
        const int64_t c = least(t);
        const __int128 counted = sure[i] || c < 0 ? c : 0;
        const __int128 others = sum - counted;
        const int64_t others_present = present - (sure[i] ? 1 : 0);
        int64_t ca, cz;
        const bool covers = compulsory(t, &ca, &cz) && ca <= a && z <= cz;
        // Needed: without its negative height the others pass the limit.
        if (others_present > 0 && others > lambda && c < 0) {
          if (!narrow(var(t, V_M), id, id) || !narrow(var(t, V_O), z - hi(t, V_D), a) ||
              !narrow(var(t, V_E), z, a + hi(t, V_D)) || !link(t))
            return false;
          continue;
        }
        // Its own least height would pass the limit over the segment.
        if (others + c > lambda) {
          if (covers) {
            if (!remove(var(t, V_M), id, id)) return false;
            continue;
          }
          const int64_t dmin = lo(t, V_D);
          const int64_t room = std::max({a - lo(t, V_O), hi(t, V_E) - z, int64_t{0}});
          if (dvar_is_fixed(var(t, V_M))) {
            if (dmin >= 1 && (!remove(var(t, V_O), a - dmin + 1, z - 1) || !remove(var(t, V_E), a + 1, z - 1 + dmin)))
              return false;
            if (!narrow(var(t, V_D), dmin, room) || !link(t)) return false;
          } else if (b->options & OPT_EVERY_MACHINE) {
            if (dmin >= 1) {
              forbid.push_back({t, j, V_O, a - dmin + 1, z - 1});
              forbid.push_back({t, j, V_E, a + 1, z - 1 + dmin});
            }
            forbid.push_back({t, j, V_D, room + 1, FD_PLAIN_BIG});
          }
          continue;
        }
        // Surely there: its height may not take the sum past the limit.
        if (covers && dvar_is_fixed(var(t, V_M))) {
          const __int128 top = std::min<__int128>(std::max<__int128>(lambda - others, -FD_PLAIN_BIG), FD_PLAIN_BIG);
          if (!cap_height(t, static_cast<int64_t>(top)) || !link(t)) return false;
        }
      }
    }
    return gap_pruning(j, gaps);
  }

  // A gap task C of a machine runs at some time of its gap [D, E]; there
  // the other tasks bring at least the least sum h recorded over the gap. A task o
  // fixed on the machine that raises the sum may not cover the whole gap
  // when o and C together with h pass the limit (h counts o too when o's
  // surely-run part meets the gap; then only when no height can be
  // negative and o and C alone pass it).
  bool gap_pruning(int32_t j, const std::vector<gap_task>& gaps) {
    if (gaps.empty()) return true;
    const int64_t lambda = cap(j);
    bool negative = false;
    for (int32_t t = 0; t < b->n && !negative; t++) negative = least(t) < 0;
    for (int32_t o = 0; o < b->n; o++) {
      if (!fixed_on(o, j) || least(o) <= 0 || o > leading) continue;
      for (const gap_task& g : gaps) {
        if (g.t == o || !g.recorded) continue;
        const int64_t length = g.e - g.d + 1;
        if (hi(o, V_D) < length || hi(o, V_E) <= g.d || lo(o, V_O) > g.e) continue;
        const __int128 both = static_cast<__int128>(least(o)) + least(g.t);
        const bool counted = hi(o, V_O) < lo(o, V_E) && g.d < lo(o, V_E) && g.e >= hi(o, V_O);
        const bool conflict = counted ? !negative && lambda < both : lambda < g.h + both;
        if (!conflict) continue;
        const int64_t dmin = lo(o, V_D), dmax = hi(o, V_D);
        if (dmin >= length &&
            (!remove_at_bound(var(o, V_O), g.e - dmin + 1, g.d) || !remove_at_bound(var(o, V_E), g.e + 1, g.d + dmin)))
          return false;
        if (dmax >= length && lo(o, V_O) <= g.d && hi(o, V_E) >= g.e + 1 &&
            !narrow(var(o, V_D), dmin, std::max({g.e - lo(o, V_O), hi(o, V_E) - g.d - 1, int64_t{0}})))
          return false;
        if (!link(o)) return false;
      }
    }
    return true;
  }

  // With option 2: the values of origin, end and duration that every
  // machine left to a task forbids.
  bool every_machine() {
    std::sort(forbid.begin(), forbid.end(), [](const forbidden& x, const forbidden& y) {
      return x.task != y.task ? x.task < y.task : x.kind < y.kind;
    });
    for (size_t i = 0; i < forbid.size();) {
      size_t e = i;
      while (e < forbid.size() && forbid[e].task == forbid[i].task && forbid[e].kind == forbid[i].kind) e++;
      const int32_t t = forbid[i].task;
      dvar* d = var(t, forbid[i].kind);
      // Per machine of the task's domain, the set it allows.
      fdset common = FD_NIL;
      bool first = true;
      for (int32_t j = 0; j < b->m; j++) {
        if (!on(t, j)) continue;
        fdset allowed = dvar_get_set(env, d);
        for (size_t f = i; f < e; f++)
          if (forbid[f].machine == j && forbid[f].lo <= forbid[f].hi)
            allowed = fdset_delete_interval(env, allowed, fd_tagged_bound(forbid[f].lo), fd_tagged_bound(forbid[f].hi));
        common = first ? allowed : fdset_union(env, common, allowed);
        first = false;
      }
      if (!first) {
        int r = dvar_fix_set(env, d, common);
        if (r < 0) return false;
        if (r > 0) changed = true;
        if (!link(t)) return false;
      }
      i = e;
    }
    forbid.clear();
    return true;
  }

  // Removes [a, z] when it reaches a bound of the domain (no hole punched).
  bool remove_at_bound(dvar* d, int64_t a, int64_t z) {
    if (a > z || (a > fd_plain_bound(d->min) && z < fd_plain_bound(d->max))) return true;
    return remove(d, a, z);
  }
  // The machine numbers of a task's domain.
  std::vector<char> machines_of(int32_t t) {
    std::vector<char> in(static_cast<size_t>(b->m));
    for (int32_t j = 0; j < b->m; j++) in[static_cast<size_t>(j)] = on(t, j);
    return in;
  }
  // The identifiers of the machines marked in S, as a set.
  fdset id_set(const std::vector<char>& S) {
    fdset_builder ids;
    fdset_builder_init(&ids);
    for (int32_t j = 0; j < b->m; j++)
      if (S[static_cast<size_t>(j)]) fdset_builder_add_value(env, &ids, fd_make_small(b->ids[j]));
    return ids.head;
  }
  // The least overlap of a task with [a, z) (when it is there at all).
  int64_t least_overlap(int32_t t, int64_t a, int64_t z) {
    return std::max<int64_t>(0, std::min({z - hi(t, V_O), lo(t, V_E) - a, lo(t, V_D), z - a}));
  }
  // The greatest overlap of a task with [a, z) over its origin values at
  // its greatest duration (an over-estimate that ignores the end).
  int64_t greatest_overlap(int32_t t, int64_t a, int64_t z) {
    const int64_t dmax = hi(t, V_D), omin = lo(t, V_O), omax = hi(t, V_O);
    if (dmax <= 0 || omin >= z || omax < a - dmax + 1) return 0;
    const int64_t n = std::min(dmax, z - a);
    const int64_t h = dmax < z - a ? a : z - dmax, last = z - n;  // origins in [h, last] overlap by n
    dvar* o = var(t, V_O);
    const int64_t from = std::max(omin, h), to = std::min(omax, last);
    if (from <= to && dvar_intersects_interval(env, o, fd_make_small(from), fd_make_small(to))) return n;
    int64_t best = 0;
    const int64_t below = dvar_prev_value(o, h), above = dvar_next_value(o, last);
    if (below != DVAR_PLAIN_INF && below >= omin) best = std::max(best, n - (h - below));
    if (above != DVAR_PLAIN_SUP && above <= omax) best = std::max(best, n - (above - last));
    return best;
  }

  // The energy of the window [a, z) on the machines marked in S, and what
  // it prunes; false on failure.
  bool energy_window(int64_t a, int64_t z, const std::vector<char>& S) {
    if (a >= z || a <= -FD_PLAIN_BIG || z >= FD_PLAIN_BIG) return true;
    struct member {
      int32_t t;
      bool inside;
      int64_t least, most;  // overlaps
      __int128 e;           // its least energy
    };
    std::vector<member> in;
    std::vector<int64_t> longest(static_cast<size_t>(b->m), 0);  // per machine, of tasks fixed on it
    __int128 x = 0;
    for (int32_t t = 0; t < b->n; t++) {
      if (hi(t, V_D) <= 0 || a >= hi(t, V_E) || lo(t, V_O) >= z) continue;
      bool meets = false, inside = true;
      for (int32_t j = 0; j < b->m; j++)
        if (on(t, j)) {
          meets = meets || S[static_cast<size_t>(j)];
          inside = inside && S[static_cast<size_t>(j)];
        }
      if (!meets) continue;
      member mb{t, inside, least_overlap(t, a, z), greatest_overlap(t, a, z), 0};
      const int64_t c = least(t);
      mb.e = c <= 0 ? static_cast<__int128>(c) * mb.most : inside ? static_cast<__int128>(c) * mb.least : 0;
      if (dvar_is_fixed(var(t, V_M)))
        for (int32_t j = 0; j < b->m; j++)
          if (fixed_on(t, j)) longest[static_cast<size_t>(j)] = std::max(longest[static_cast<size_t>(j)], mb.least);
      x += mb.most;
      in.push_back(mb);
    }
    __int128 capacity = 0, energy = 0;
    for (int32_t j = 0; j < b->m; j++) {
      if (!S[static_cast<size_t>(j)]) continue;
      const int64_t lambda = cap(j);
      const __int128 w = lambda >= 0 ? std::min<__int128>(x, z - a) : longest[static_cast<size_t>(j)];
      capacity += static_cast<__int128>(lambda) * w;
    }
    for (const member& mb : in) energy += mb.e;
    if (energy > capacity) return false;
    for (const member& mb : in) {
      const int32_t t = mb.t;
      if (!playing[static_cast<size_t>(t)]) continue;
      const __int128 others = energy - mb.e;
      const __int128 f = others > capacity ? others - capacity : capacity - others;
      const int64_t c = least(t);
      if (c <= 0) {
        if (others > capacity && !required_overlap(t, a, z, f, S)) return false;
      } else if (mb.inside) {
        if (!limited_overlap(t, a, z, f, c)) return false;
      } else if (energy + static_cast<__int128>(c) * mb.least > capacity) {
        const int r = dvar_prune_set(env, var(t, V_M), id_set(S));
        if (r < 0) return false;
        if (r > 0) changed = true;
      }
    }
    return true;
  }
  static int64_t clamp(__int128 v) {
    return static_cast<int64_t>(std::min<__int128>(std::max<__int128>(v, -FD_PLAIN_BIG), FD_PLAIN_BIG));
  }
  // Without t's negative energy f too much lies in the window: t goes to
  // the machines of S and overlaps the window by at least f / |height|.
  bool required_overlap(int32_t t, int64_t a, int64_t z, __int128 f, const std::vector<char>& S) {
    const int64_t c = -least(t);
    if (c <= 0) return false;
    const int r = dvar_fix_set(env, var(t, V_M), id_set(S));
    if (r < 0) return false;
    if (r > 0) changed = true;
    const int64_t d = clamp((f + c - 1) / c), dmax = hi(t, V_D);
    if (!narrow(var(t, V_O), d + a - dmax, z - d) || !narrow(var(t, V_E), a + d, dmax + z - d) ||
        !narrow(var(t, V_D), d, dmax))
      return false;
    if (hi(t, V_O) < a && !narrow(var(t, V_D), d + a - hi(t, V_O), dmax)) return false;
    if (z < lo(t, V_E) && !narrow(var(t, V_D), lo(t, V_E) + d - z, dmax)) return false;
    if (!link(t)) return false;
    const int64_t most = greatest_overlap(t, a, z);
    if (most == 0) return false;
    return cap_height(t, -clamp((f + most - 1) / most)) && link(t);
  }
  // t surely lies in the window's machines and slack f is left: it may not
  // overlap the window by f / height + 1 or more, and its height is capped
  // by its least overlap.
  bool limited_overlap(int32_t t, int64_t a, int64_t z, __int128 f, int64_t c) {
    const int64_t d = clamp(f / c + 1);
    if (z - a >= d) {
      const int64_t dmin = lo(t, V_D);
      if (dmin >= d && (!remove_at_bound(var(t, V_O), d + a - dmin, z - d) ||
                        !remove_at_bound(var(t, V_E), a + d, dmin + z - d)))
        return false;
      if (z - d >= hi(t, V_O) && lo(t, V_E) >= a + d && hi(t, V_D) >= d && !narrow(var(t, V_D), lo(t, V_D), d - 1))
        return false;
      if (!link(t)) return false;
    }
    const int64_t g = std::min({z - hi(t, V_O), lo(t, V_E) - a, z - a, lo(t, V_D)});
    if (g > 0 && (!cap_height(t, clamp(f / g)) || !link(t))) return false;
    return true;
  }
  // Option 4: the window of every in-play task that can raise a sum, over
  // the machines it may use.
  bool energy_windows() {
    int64_t smallest = FD_PLAIN_BIG;
    for (int32_t j = 0; j < b->m; j++) smallest = std::min(smallest, cap(j));
    for (int32_t t = 0; t < b->n; t++) {
      if (!playing[static_cast<size_t>(t)]) continue;
      const int64_t c = least(t);
      if (c <= 0 && c <= smallest) continue;
      if (!energy_window(lo(t, V_O), hi(t, V_E), machines_of(t))) return false;
    }
    return true;
  }

  // The energy each task surely or possibly brings to a window [a, z) of
  // the machines in its domain, against what the machines can take: a
  // window whose surely present energy passes what every machine of it can
  // take fails. Only over machines all of whose tasks are fixed to them.
  bool energy() {
    for (int32_t j = 0; j < b->m; j++) {
      const int64_t lambda = cap(j);
      if (lambda < 0) continue;
      std::vector<int64_t> starts, ends;
      for (int32_t t = 0; t < b->n; t++)
        if (fixed_on(t, j) && lo(t, V_D) > 0) {
          starts.push_back(lo(t, V_O));
          ends.push_back(hi(t, V_E));
        }
      for (int64_t a : starts)
        for (int64_t z : ends) {
          if (a >= z) continue;
          __int128 e = 0;
          for (int32_t t = 0; t < b->n; t++) {
            if (!on(t, j) || hi(t, V_D) <= 0) continue;
            const int64_t c = least(t);
            if (fixed_on(t, j) && c > 0) {
              // Its least overlap with the window, at its least duration.
              const int64_t d = lo(t, V_D);
              const int64_t over = std::max<int64_t>(0, std::min({d, z - a, lo(t, V_O) + d - a, z - hi(t, V_O)}));
              e += static_cast<__int128>(c) * over;
            } else if (c < 0) {
              // At most its whole window's overlap lowers the energy.
              const int64_t over = std::max<int64_t>(0, std::min({hi(t, V_D), z - a, hi(t, V_E) - a, z - lo(t, V_O)}));
              e += static_cast<__int128>(c) * over;
            }
          }
          if (e > static_cast<__int128>(lambda) * (z - a)) return false;
        }
    }
    return true;
  }
};

}  // namespace

int cumulatives(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 9 ||
      (fd_is_ref(fd_deref(fd_arg(given, 8))) && !state_well_formed(given))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "cumulatives: malformed state");
    return 0;
  }
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  cumulatives_block* b;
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
    b = static_cast<cumulatives_block*>(fd_handle_pointer(handle));
  }
  int64_t in_play = fd_small_value(fd_deref(fd_arg(state, 6)));
  if (in_play < 0 || in_play > b->n) in_play = b->n;
  for (int32_t j = 0; j < b->m; j++) dvar_refresh(env, &b->limit[j]);
  if (!first)
    for (int32_t p = 0; p < in_play; p++)
      for (int k = 0; k < 5; k++) dvar_refresh(env, &b->v[5 * b->order[p] + k]);
  run r{env, b, (b->options & OPT_AT_MOST) ? int64_t{1} : int64_t{-1}, false, {}, std::vector<char>(static_cast<size_t>(b->n))};
  for (int32_t p = 0; p < in_play; p++) r.playing[static_cast<size_t>(b->order[p])] = 1;
  // Whether this call continues the state the last one left, with the
  // limits where they were.
  __int128 slack = 0;
  for (int32_t j = 0; j < b->m; j++)
    slack += static_cast<__int128>(fd_plain_bound(b->limit[j].max)) - fd_plain_bound(b->limit[j].min);
  const int64_t stamp = fd_small_value(fd_deref(fd_arg(state, 9)));
  const bool continues = !first && stamp - 1 == b->stamp && slack == b->slack;
  b->stamp = stamp;
  b->slack = slack;
  if ((b->options & OPT_LEADING) && !continues)
    for (int32_t p = 0; p < in_play; p++) {
      const int32_t t = b->order[p];
      bool fixed = true;
      for (int k = 0; k < 5; k++) fixed = fixed && dvar_is_fixed(&b->v[5 * t + k]);
      if (!fixed) r.leading = std::min(r.leading, t);
    }
  bool ok = true;
  for (int32_t p = 0; p < in_play && ok; p++) ok = r.link(b->order[p]);
  // Rounds until nothing changes (each narrows some domain).
  for (int round = 0; ok && round < 1000; round++) {
    r.changed = false;
    for (int32_t j = 0; j < b->m && ok; j++) ok = r.sweep(j);
    if (ok && (b->options & OPT_EVERY_MACHINE)) ok = r.every_machine();
    if (ok && (b->options & OPT_ENERGY)) ok = r.energy() && r.energy_windows();
    if (!r.changed) break;
  }
  if (!ok) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  std::vector<dvar*> commit;
  for (int32_t p = 0; p < in_play; p++)
    for (int k = 0; k < 5; k++) commit.push_back(&b->v[5 * b->order[p] + k]);
  // Fully fixed tasks go behind the others.
  auto fixed = [b](int32_t t) {
    for (int k = 0; k < 5; k++)
      if (!dvar_is_fixed(&b->v[5 * t + k])) return false;
    return true;
  };
  std::vector<int32_t> later;
  int32_t front = 0;
  for (int32_t p = 0; p < in_play; p++) {
    if (fixed(b->order[p])) later.push_back(b->order[p]);
    else b->order[front++] = b->order[p];
  }
  for (size_t i = 0; i < later.size(); i++) b->order[front + static_cast<int32_t>(i)] = later[i];
  bool limits_fixed = true;
  for (int32_t j = 0; j < b->m; j++) limits_fixed = limits_fixed && dvar_is_fixed(&b->limit[j]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[6] = fd_make_small(front);
  cells[7] = fd_make_small(b->n - front);
  fd_export_records(env, commit.data(), static_cast<int64_t>(commit.size()), actions);
  return fd_propagator_exit(env, new_state, actions, goal, front == 0 && limits_fixed ? 3 : 2, 0);
}
