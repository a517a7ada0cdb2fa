// multi_cumulative: N tasks sharing M resources at once, with precedences.
// Each task has an origin O, a fixed duration, an end E = O + duration and
// a fixed use of every resource. A cumulative resource of capacity L: the
// uses of the tasks running at any time add up to at most L. A colour
// resource colored(L): a task's use is a colour (0 for none), and at most
// L distinct colours other than 0 are in use at any time. A precedence
// p(A, B) (task numbers from 1): B starts no earlier than A ends.
//
// State: '$fd_multi_cumulative'(N, M, K, Tasks, Resources, Switch, N1, N2,
// Precedences, Handle, Stamp): Tasks a list of t(O, Duration, E, Uses),
// O and E pairs p(X, Attribute), Uses M integers (colours within 0..K-1);
// Resources a list of M terms, colored(L) or any other name of one
// argument for a cumulative one; Switch a pair; N1 the number of tasks at
// the front of the block's order that are not yet fixed, N2 the fixed ones
// behind them.
//
// While the switch's minimum is not 1 the propagator filters: the
// precedences on bounds, and per resource the parts the tasks surely run
// in (from their latest start to their earliest end) forbid the times at
// which a task would not fit next to them, which moves its earliest start
// up and its latest end down. Once the switch's minimum is 1 it builds one
// schedule greedily, each task (the one with the least earliest start
// whose predecessors are placed) at the first time that fits next to those
// placed before it, and fixes every task to it; when the greedy schedule
// gets stuck the call fails, though another schedule may exist.
#include <algorithm>
#include <vector>

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct multi_cumulative_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // the switch's pair, then per task the origin's and the end's
  int32_t n, m, k, np;
  dvar sw;
  dvar* v;            // per task: origin, end
  int64_t* duration;  // per task
  int64_t* use;       // per task, M each
  int64_t* limit;     // per resource
  char* colour;       // per resource: a colour resource
  int32_t* prec;      // per precedence: A, B (from 0)
  int32_t* order;     // tasks not yet fixed first
};

void multi_cumulative_destroy(void* p) {
  auto* b = static_cast<multi_cumulative_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool small_at(lv_term t, unsigned i) { return fd_is_small(fd_deref(fd_arg(t, i))); }

bool state_well_formed(lv_term s, lv_term colored) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 11) return false;
  for (unsigned i : {1u, 2u, 3u, 7u, 8u})
    if (!small_at(s, i)) return false;
  const int64_t n = fd_small_value(fd_deref(fd_arg(s, 1))), m = fd_small_value(fd_deref(fd_arg(s, 2))),
                k = fd_small_value(fd_deref(fd_arg(s, 3)));
  lv_term tasks = fd_arg(s, 4), resources = fd_arg(s, 5), precs = fd_arg(s, 9);
  if (fd_proper_length(tasks) != n || fd_proper_length(resources) != m || fd_proper_length(precs) < 0 ||
      !fd_is_pair(fd_arg(s, 6)) || k < 1)
    return false;
  std::vector<char> colour;
  for (lv_term l = fd_deref(resources); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term r = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(r) || fd_functor_arity(fd_functor_of(r)) != 1 || !small_at(r, 1)) return false;
    colour.push_back(fd_functor_name(fd_functor_of(r)) == colored);
  }
  for (lv_term l = fd_deref(tasks); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term t = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 4 || !fd_is_pair(fd_arg(t, 1)) ||
        !small_at(t, 2) || fd_small_value(fd_deref(fd_arg(t, 2))) < 0 || !fd_is_pair(fd_arg(t, 3)) ||
        fd_proper_length(fd_arg(t, 4)) != m)
      return false;
    size_t r = 0;
    for (lv_term u = fd_deref(fd_arg(t, 4)); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]), r++) {
      lv_term x = fd_deref(fd_list_cells(u)[0]);
      if (!fd_is_small(x)) return false;
      if (colour[r] && (fd_small_value(x) < 0 || fd_small_value(x) >= k)) return false;
    }
  }
  for (lv_term l = fd_deref(precs); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term p = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(p) || fd_functor_arity(fd_functor_of(p)) != 2 || !small_at(p, 1) || !small_at(p, 2))
      return false;
    for (unsigned i : {1u, 2u}) {
      const int64_t x = fd_small_value(fd_deref(fd_arg(p, i)));
      if (x < 1 || x > n) return false;
    }
  }
  return true;
}


multi_cumulative_block* multi_cumulative_create(lv_foreign_env* env, lv_term_ref new_state, lv_term colored) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const auto n = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 1))));
  const auto m = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 2))));
  const auto np = static_cast<int32_t>(fd_proper_length(fd_arg(state, 9)));
  size_t size = sizeof(multi_cumulative_block) + static_cast<size_t>(2 * n) * sizeof(dvar) +
                static_cast<size_t>(n + n * m + m) * sizeof(int64_t) + static_cast<size_t>(2 * np + n) * sizeof(int32_t) +
                static_cast<size_t>(m);
  auto* b = static_cast<multi_cumulative_block*>(fd_new_handle_block(env, size, fd_arg(state, 10), 0));
  *b = multi_cumulative_block{};
  b->destroy = multi_cumulative_destroy;
  b->env = env;
  b->n = n;
  b->m = m;
  b->np = np;
  b->v = reinterpret_cast<dvar*>(b + 1);
  b->duration = reinterpret_cast<int64_t*>(b->v + 2 * n);
  b->use = b->duration + n;
  b->limit = b->use + n * m;
  b->prec = reinterpret_cast<int32_t*>(b->limit + m);
  b->order = b->prec + 2 * np;
  b->colour = reinterpret_cast<char*>(b->order + n);
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 + 4 * n));
  state = fd_deref(fd_termref(env, new_state));
  b->k = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 3))));
  fd_pair_take(env, fd_arg(state, 6), &b->refs[0], &b->sw);
  int32_t r = 0;
  for (lv_term l = fd_deref(fd_arg(state, 5)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), r++) {
    lv_term res = fd_deref(fd_list_cells(l)[0]);
    b->colour[r] = fd_functor_name(fd_functor_of(res)) == colored;
    b->limit[r] = fd_small_value(fd_deref(fd_arg(res, 1)));
  }
  int32_t t = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), t++) {
    lv_term task = fd_deref(fd_list_cells(l)[0]);
    fd_pair_take(env, fd_arg(task, 1), &b->refs[2 + 4 * t], &b->v[2 * t]);
    fd_pair_take(env, fd_arg(task, 3), &b->refs[4 + 4 * t], &b->v[2 * t + 1]);
    b->duration[t] = fd_small_value(fd_deref(fd_arg(task, 2)));
    r = 0;
    for (lv_term u = fd_deref(fd_arg(task, 4)); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]), r++)
      b->use[t * m + r] = fd_small_value(fd_deref(fd_list_cells(u)[0]));
    b->order[t] = t;
  }
  int32_t p = 0;
  for (lv_term l = fd_deref(fd_arg(state, 9)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), p++) {
    lv_term pr = fd_deref(fd_list_cells(l)[0]);
    b->prec[2 * p] = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(pr, 1)))) - 1;
    b->prec[2 * p + 1] = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(pr, 2)))) - 1;
  }
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[4] = FD_NIL;
  return b;
}

// What a set of tasks uses over a stretch of time: per cumulative
// resource the sum, per colour resource the count of each colour.
struct usage {
  const multi_cumulative_block* b;
  std::vector<int64_t> sum;      // per resource
  std::vector<int32_t> count;    // per resource, K each
  std::vector<int32_t> distinct; // per colour resource

  explicit usage(const multi_cumulative_block* block)
      : b(block), sum(static_cast<size_t>(block->m)), count(static_cast<size_t>(block->m * block->k)),
        distinct(static_cast<size_t>(block->m)) {}

  void add(int32_t t, int32_t sign) {
    for (int32_t r = 0; r < b->m; r++) {
      const int64_t u = b->use[t * b->m + r];
      if (!b->colour[r]) {
        sum[static_cast<size_t>(r)] += sign * u;
      } else if (u != 0) {
        int32_t& c = count[static_cast<size_t>(r * b->k + u)];
        if (sign > 0 && c++ == 0) distinct[static_cast<size_t>(r)]++;
        if (sign < 0 && --c == 0) distinct[static_cast<size_t>(r)]--;
      }
    }
  }
  bool over() const {
    for (int32_t r = 0; r < b->m; r++) {
      const auto u = static_cast<size_t>(r);
      if (b->colour[r] ? distinct[u] > b->limit[r] : sum[u] > b->limit[r]) return true;
    }
    return false;
  }
  // Whether task t would not fit next to this use.
  bool refuses(int32_t t) const {
    for (int32_t r = 0; r < b->m; r++) {
      const auto u = static_cast<size_t>(r);
      const int64_t x = b->use[t * b->m + r];
      if (!b->colour[r]) {
        if (sum[u] + x > b->limit[r]) return true;
      } else if (x != 0 && count[static_cast<size_t>(r * b->k + x)] == 0 && distinct[u] + 1 > b->limit[r]) {
        return true;
      }
    }
    return false;
  }
};

struct run {
  lv_foreign_env* env;
  multi_cumulative_block* b;
  bool changed = false;

  dvar* origin(int32_t t) { return &b->v[2 * t]; }
  dvar* end(int32_t t) { return &b->v[2 * t + 1]; }
  int64_t est(int32_t t) { return fd_plain_bound(origin(t)->min); }
  int64_t lst(int32_t t) { return fd_plain_bound(origin(t)->max); }
  int64_t ect(int32_t t) { return fd_plain_bound(end(t)->min); }
  int64_t lct(int32_t t) { return fd_plain_bound(end(t)->max); }

  bool narrow(dvar* d, int64_t lo, int64_t hi) {
    int r = dvar_fix_interval(env, d, fd_tagged_bound(lo), fd_tagged_bound(hi));
    if (r < 0) return false;
    if (r > 0) changed = true;
    return true;
  }
  // Origin and end within [lo, hi] of the start, kept apart by the duration.
  bool start_within(int32_t t, int64_t lo, int64_t hi) {
    const int64_t d = b->duration[t];
    for (;;) {
      const bool before = changed;
      changed = false;
      if (!narrow(origin(t), lo, hi) || !narrow(end(t), lo + d, hi + d) ||
          !narrow(origin(t), ect(t) - d, lct(t) - d) || !narrow(end(t), est(t) + d, lst(t) + d))
        return false;
      const bool now = changed;
      changed = before || now;
      if (!now) return true;
    }
  }

  bool precedences() {
    for (bool again = true; again;) {
      again = false;
      for (int32_t p = 0; p < b->np; p++) {
        const int32_t a = b->prec[2 * p], c = b->prec[2 * p + 1];
        const bool before = changed;
        changed = false;
        if (!start_within(c, ect(a), FD_PLAIN_BIG) || !start_within(a, -FD_PLAIN_BIG, lst(c) - b->duration[a])) return false;
        again = again || changed;
        changed = before || changed;
      }
    }
    return true;
  }

  // The stretches the tasks surely run in cut the axis; over each the use
  // of the tasks surely running must fit, and a task may not start where
  // it would overlap a stretch it does not fit next to.
  bool time_table() {
    std::vector<int64_t> cuts;
    for (int32_t t = 0; t < b->n; t++)
      if (b->duration[t] > 0 && lst(t) < ect(t)) cuts.insert(cuts.end(), {lst(t), ect(t)});
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const size_t segments = cuts.empty() ? 0 : cuts.size() - 1;
    std::vector<usage> at(segments, usage(b));
    for (int32_t t = 0; t < b->n; t++) {
      if (b->duration[t] <= 0 || lst(t) >= ect(t)) continue;
      for (size_t s = 0; s < segments; s++)
        if (lst(t) <= cuts[s] && cuts[s + 1] <= ect(t)) at[s].add(t, 1);
    }
    for (const usage& u : at)
      if (u.over()) return false;
    for (int32_t p = 0; p < b->n; p++) {
      const int32_t t = b->order[p];
      const int64_t d = b->duration[t];
      if (d <= 0 || dvar_is_fixed(origin(t))) continue;
      // Where t may not run: the stretches it does not fit next to.
      std::vector<char> bad(segments);
      const bool own = lst(t) < ect(t);
      for (size_t s = 0; s < segments; s++) {
        const bool mine = own && lst(t) <= cuts[s] && cuts[s + 1] <= ect(t);
        if (mine) at[s].add(t, -1);
        bad[s] = at[s].refuses(t);
        if (mine) at[s].add(t, 1);
      }
      int64_t first = est(t), last = lct(t);
      for (size_t s = 0; s < segments; s++)
        if (bad[s] && cuts[s + 1] > first && cuts[s] < first + d) first = cuts[s + 1];
      for (size_t s = segments; s-- > 0;)
        if (bad[s] && cuts[s] < last && cuts[s + 1] > last - d) last = cuts[s];
      if (!start_within(t, first, last - d)) return false;
    }
    return true;
  }

  // One schedule, greedily; false when it gets stuck.
  bool construct() {
    std::vector<int64_t> start(static_cast<size_t>(b->n));
    std::vector<char> placed(static_cast<size_t>(b->n));
    std::vector<int32_t> pending(static_cast<size_t>(b->n));
    std::vector<int64_t> earliest(static_cast<size_t>(b->n));
    for (int32_t t = 0; t < b->n; t++) {
      earliest[static_cast<size_t>(t)] = est(t);
      if (dvar_is_fixed(origin(t))) {
        placed[static_cast<size_t>(t)] = 1;
        start[static_cast<size_t>(t)] = est(t);
      }
    }
    for (int32_t p = 0; p < b->np; p++) {
      const auto a = static_cast<size_t>(b->prec[2 * p]), c = static_cast<size_t>(b->prec[2 * p + 1]);
      if (!placed[a]) pending[c]++;
      else earliest[c] = std::max(earliest[c], start[a] + b->duration[b->prec[2 * p]]);
    }
    for (;;) {
      int32_t next = -1;
      for (int32_t t = 0; t < b->n; t++) {
        const auto u = static_cast<size_t>(t);
        if (placed[u] || pending[u] > 0) continue;
        if (next < 0 || earliest[u] < earliest[static_cast<size_t>(next)] ||
            (earliest[u] == earliest[static_cast<size_t>(next)] && lst(t) < lst(next)))
          next = t;
      }
      if (next < 0) break;
      const auto u = static_cast<size_t>(next);
      const int64_t d = b->duration[next];
      int64_t s = earliest[u];
      for (;;) {
        s = s < est(next) ? est(next) : s;
        s = dvar_next_value(origin(next), s - 1);
        if (s > lst(next) || s == DVAR_PLAIN_SUP) return false;
        if (!dvar_contains(end(next), fd_tagged_bound(s + d))) {
          s++;
          continue;
        }
        // The first placed task overlapping [s, s + d) that t does not
        // fit next to; its end is the next try.
        int64_t retry = FD_PLAIN_BIG;
        if (d > 0) {
          std::vector<int64_t> points{s};
          for (int32_t o = 0; o < b->n; o++)
            if (placed[static_cast<size_t>(o)] && b->duration[o] > 0) {
              const int64_t os = start[static_cast<size_t>(o)];
              if (os > s && os < s + d) points.push_back(os);
            }
          for (int64_t x : points) {
            usage use(b);
            int64_t ends = FD_PLAIN_BIG;
            for (int32_t o = 0; o < b->n; o++) {
              const int64_t os = start[static_cast<size_t>(o)];
              if (placed[static_cast<size_t>(o)] && b->duration[o] > 0 && os <= x && x < os + b->duration[o]) {
                use.add(o, 1);
                ends = std::min(ends, os + b->duration[o]);
              }
            }
            if (use.refuses(next)) {
              retry = std::min(retry, ends);
              break;
            }
          }
        }
        if (retry == FD_PLAIN_BIG) break;
        s = retry;
      }
      placed[u] = 1;
      start[u] = s;
      for (int32_t p = 0; p < b->np; p++)
        if (b->prec[2 * p] == next) {
          const auto c = static_cast<size_t>(b->prec[2 * p + 1]);
          pending[c]--;
          earliest[c] = std::max(earliest[c], s + d);
        }
    }
    for (int32_t t = 0; t < b->n; t++) {
      const auto u = static_cast<size_t>(t);
      if (!placed[u]) return false;  // a cycle of precedences
      if (!start_within(t, start[u], start[u])) return false;
    }
    // The fixed tasks placed by another hand must fit too.
    return precedences() && time_table();
  }
};

}  // namespace

int multi_cumulative(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term given = fd_deref(fd_termref(env, state_ref));
  const lv_term colored = fd_rt::atom(env, "colored");
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 11 ||
      (fd_is_ref(fd_deref(fd_arg(given, 10))) && !state_well_formed(given, colored))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "multi_cumulative: malformed state");
    return 0;
  }
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  multi_cumulative_block* b;
  if (fd_is_ref(handle)) {
    if (fd_small_value(fd_deref(fd_arg(state, 1))) == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = multi_cumulative_create(env, new_state, colored);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<multi_cumulative_block*>(fd_handle_pointer(handle));
  }
  int64_t open = fd_small_value(fd_deref(fd_arg(state, 7)));
  if (open < 0 || open > b->n) open = b->n;
  dvar_refresh(env, &b->sw);
  for (int32_t p = 0; p < open; p++) {
    dvar_refresh(env, &b->v[2 * b->order[p]]);
    dvar_refresh(env, &b->v[2 * b->order[p] + 1]);
  }
  run r{env, b};
  bool ok = true;
  for (int32_t p = 0; p < open && ok; p++) {
    const int32_t t = b->order[p];
    ok = r.start_within(t, -FD_PLAIN_BIG, FD_PLAIN_BIG);
  }
  if (ok && fd_is_small(b->sw.min) && fd_small_value(b->sw.min) == 1) {
    ok = r.precedences() && r.time_table() && r.construct();
  } else {
    for (int round = 0; ok && round < 100000; round++) {
      r.changed = false;
      ok = r.precedences() && r.time_table();
      if (!r.changed) break;
    }
  }
  if (!ok) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  std::vector<dvar*> commit;
  for (int32_t p = 0; p < open; p++) {
    commit.push_back(&b->v[2 * b->order[p]]);
    commit.push_back(&b->v[2 * b->order[p] + 1]);
  }
  std::vector<int32_t> later;
  int32_t front = 0;
  for (int32_t p = 0; p < open; p++) {
    const int32_t t = b->order[p];
    if (dvar_is_fixed(&b->v[2 * t]) && dvar_is_fixed(&b->v[2 * t + 1])) later.push_back(t);
    else b->order[front++] = t;
  }
  for (size_t i = 0; i < later.size(); i++) b->order[front + static_cast<int32_t>(i)] = later[i];
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[7] = fd_make_small(front);
  cells[8] = fd_make_small(b->n - front);
  fd_export_records(env, commit.data(), static_cast<int64_t>(commit.size()), actions);
  return fd_propagator_exit(env, new_state, actions, goal, front == 0 ? 3 : 2, 0);
}
