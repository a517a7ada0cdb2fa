// geost: the projections of the boxes onto one dimension, filtered by the
// task-filtering engine. As a cumulative resource: every box that surely
// lies in the hull of the active objects (window 1) is a task whose height
// is its cross-section, against the capacity the window's cross-section
// gives. As disjunctive resources (two dimensions): the boxes whose
// compulsory parts in the other dimension overlap there must follow each
// other. An object whose shape is not fixed takes part through the box
// common to all its candidate shapes, when each is one box. The tasks'
// operations narrow the objects' origins.
#include <algorithm>

#include "geost/geost.h"
#include "kernel/solver_state.h"
#include "sched/driver.h"

namespace {

// What a task stands for: its object (-1: a fixed object, the task only
// takes room), and the box's offset and size in the projection dimension.
struct projected {
  int32_t object;
  int64_t off, size;
};

struct projection_work {
  geost_block* b;
  int32_t dim;
  projected* what;  // per task id
  const fd_task* tasks = nullptr;  // the engine's tasks, in its order
  int64_t capacity = 0;
};

projection_work* work_of(const lv_foreign_env* env) { return static_cast<projection_work*>(fd_state(env)->scratch); }

dvar* origin(projection_work* w, const fd_task* t) { return &geost_vars(w->b, w->what[t->id].object)[1 + w->dim]; }

void touched(projection_work* w, const fd_task* t) {
  w->b->status[w->what[t->id].object] |= GEOST_MARKED | GEOST_TOUCHED;
}

// The record read back from the origin after a change.
void reread(projection_work* w, fd_task* t) {
  const projected& p = w->what[t->id];
  const dvar* x = origin(w, t);
  t->est = geost_lo(x) + p.off;
  t->lct = t->end_bound = geost_hi(x) + p.off + p.size;
}

int op_tighten(const lv_foreign_env* env, fd_task* t) {
  projection_work* w = work_of(env);
  const projected& p = w->what[t->id];
  if (p.object < 0) return 0;
  const int r = dvar_fix_interval(env, origin(w, t), geost_tag(t->est - p.off),
                                  geost_tag(t->end_bound - p.size - p.off));
  if (r < 0) return 2;
  if (r == 0) return 0;
  touched(w, t);
  reread(w, t);
  return 1;
}

fdset op_start_set(const lv_foreign_env* env, fd_task* t) {
  projection_work* w = work_of(env);
  if (w->what[t->id].object < 0) return fdset_interval(env, fd_make_small(t->est), fd_make_small(t->est));
  return dvar_get_set(env, origin(w, t));
}

fdset op_start_set_alt(const lv_foreign_env* env, fd_task* t) {
  projection_work* w = work_of(env);
  const projected& p = w->what[t->id];
  if (p.object < 0) return fdset_interval(env, fd_make_small(t->est), fd_make_small(t->est));
  fdset s = dvar_get_set(env, origin(w, t));
  return p.off == 0 ? s : fdset_add_constant(env, s, fd_make_small(p.off));
}

int op_remove_interval(const lv_foreign_env* env, fd_task* t, int64_t a, int64_t z) {
  projection_work* w = work_of(env);
  const projected& p = w->what[t->id];
  if (p.object < 0) return 0;
  const int r = dvar_prune_interval(env, origin(w, t), geost_tag(a - p.off), geost_tag(z - p.off));
  if (r < 0) return 2;
  if (r == 0) return 0;
  touched(w, t);
  reread(w, t);
  return 1;
}

int op_remove_set(const lv_foreign_env* env, fd_task* t, fdset s) {
  projection_work* w = work_of(env);
  const projected& p = w->what[t->id];
  if (p.object < 0) return 0;
  const int r = dvar_prune_set(env, origin(w, t), p.off == 0 ? s : fdset_add_constant(env, s, fd_make_small(-p.off)));
  if (r < 0) return 2;
  if (r == 0) return 0;
  touched(w, t);
  reread(w, t);
  return 1;
}

int op_is_interval(const lv_foreign_env* env, fd_task* t) {
  projection_work* w = work_of(env);
  if (w->what[t->id].object < 0 || t->est + t->duration == t->end_bound) return 1;
  return dvar_is_interval(origin(w, t)) ? 1 : 0;
}

bool all_fixed(const geost_block* b, const dvar* vars) {
  for (int32_t i = 0; i <= b->k; i++)
    if (!dvar_is_fixed(&vars[i])) return false;
  return true;
}

// The box surely covered by an object whose shape is not fixed: the
// intersection of its candidate shapes, each one box; false when there is
// none. off and size are per dimension; *section the least cross-section
// across dimension dim of the candidate boxes.
bool common_box(geost_block* b, const dvar* vars, int32_t dim, int64_t* off, int64_t* size, int64_t* section) {
  const int32_t k = b->k;
  for (int32_t d = 0; d < k; d++) {
    off[d] = INT64_MIN / 4;
    size[d] = INT64_MAX / 2;
  }
  bool ok = true;
  *section = INT64_MAX;
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    if (!ok) return;
    if (b->shape_first[sh + 1] - b->shape_first[sh] != 1) {
      ok = false;
      return;
    }
    const int64_t e = static_cast<int64_t>(b->shape_first[sh]) * k;
    for (int32_t d = 0; d < k; d++) {
      const int64_t lo = std::max(off[d], b->box_off[e + d]);
      const int64_t hi = std::min(off[d] + size[d], b->box_off[e + d] + b->box_size[e + d]);
      if (lo >= hi) ok = false;
      off[d] = lo;
      size[d] = hi - lo;
    }
    *section = std::min(*section, b->box_vol[b->shape_first[sh]] / b->box_size[e + dim]);
  });
  return ok && *section != INT64_MAX;
}

// How long a band of the level can be kept covered in the projection
// dimension, from the bound tables built on the first run: their items
// (the boxes, every shape then fixed) hold every task of a later
// projection at no smaller a size, and the idle energy is never above the
// slack they were built for, so their entries bound the band from above.
// With a row per slack, the row of the idle energy.
int64_t task_bound(const lv_foreign_env* env, int64_t idle, int64_t level, int64_t selector) {
  const projection_work* w = work_of(env);
  const geost_block* b = w->b;
  if (!(b->flags & GEOST_TABLES)) return FD_TIME_MAX;
  const int64_t row = (b->flags & GEOST_TABLE_ROWS) ? idle : 0;
  return std::min(FD_TIME_MAX, geost_table_at(b, selector != 0 ? b->table_second : b->table_first, w->dim, row, level));
}

// No bound: a fixed box sticks out of the window, and the tables' items
// held it whole.
int64_t no_bound(const lv_foreign_env*, int64_t, int64_t, int64_t) { return FD_TIME_MAX; }

// The engine's memo operation: the block's memory of the dimension, keyed
// on everything the point search's outcome depends on.
int64_t memo(const lv_foreign_env* env, int64_t mode, int32_t* status, int32_t n, int64_t bl, int64_t br, int64_t bt) {
  const projection_work* w = work_of(env);
  return geost_memo(w->b, w->dim, mode, status, n, w->tasks, w->capacity, bl, br, bt);
}

// The engine on the tasks; the task ops see the block through the solver
// state's scratch word for the call.
int filter(geost_block* b, projection_work* w, fd_task* tasks, int32_t n, int32_t flags, int64_t capacity,
           fd_task_bound_fn bound = nullptr, fd_task_memo_fn memo_op = nullptr) {
  const int32_t d = w->dim;
  dvar cap, start, end;
  dvar_init_interval(&cap, fd_make_small(capacity), fd_make_small(capacity));
  dvar_init_interval(&start, geost_tag(geost_lo(&b->lower[d])), geost_tag(geost_hi(&b->upper[d])));
  end = start;
  fd_task_scratch scratch{};
  void* saved = fd_state(b->env)->scratch;
  fd_state(b->env)->scratch = w;
  w->tasks = tasks;
  w->capacity = capacity;
  const int r = fd_task_filter(b->env, tasks, n, n, flags, nullptr, &cap, &start, &end, nullptr, 0, bound, memo_op,
                               &scratch);
  fd_state(b->env)->scratch = saved;
  for (fd_scratch& s : scratch.slot)
    if (s.buffer != nullptr && s.capacity > 0) fd_free(b->env, s.buffer);
  return r;
}

fd_task make_task(int32_t id, int64_t est, int64_t end, int64_t duration, int64_t height) {
  fd_task t{};
  t.est = est;
  t.lct = t.end_bound = end;
  t.duration = duration;
  t.height = height;
  t.kind = FD_TASK_MUST;
  t.id = t.owner = id;
  t.tighten = op_tighten;
  t.start_set = op_start_set;
  t.start_set_alt = op_start_set_alt;
  t.remove_start_interval = op_remove_interval;
  t.remove_start_set = op_remove_set;
  t.start_is_interval = op_is_interval;
  return t;
}

// The cumulative projection onto dimension dim.
int cumulative(geost_block* b, int32_t dim, fd_task* tasks, projected* what) {
  const int32_t k = b->k;
  const int64_t* wmin = geost_rmin(b, 1);
  const int64_t* wmax = geost_rmax(b, 1);
  __int128 section = 1;
  for (int32_t d = 0; d < k; d++)
    if (d != dim) section *= wmax[d] - wmin[d] + 1;
  if (section > (int64_t{1} << 40)) return 0;
  int64_t* off = static_cast<int64_t*>(fd_temp_alloc(b->env, 16 * k));
  int64_t* size = off + k;
  int32_t m = 0;
  bool whole = true;  // no fixed box sticks out of the window
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!geost_reaches(b, 1, vars)) continue;
    if (!dvar_is_fixed(&vars[0])) {
      int64_t cs;
      if (!common_box(b, vars, dim, off, size, &cs)) continue;
      what[m] = projected{o, off[dim], size[dim]};
      tasks[m] = make_task(m, geost_lo(&vars[1 + dim]) + off[dim], geost_hi(&vars[1 + dim]) + off[dim] + size[dim],
                           size[dim], cs);
      m++;
      continue;
    }
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    const bool fixed = all_fixed(b, vars);
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      const int64_t* bo = &b->box_off[static_cast<int64_t>(e) * k];
      const int64_t* bs = &b->box_size[static_cast<int64_t>(e) * k];
      if (fixed) {
        // The part of the box inside the window takes room there.
        __int128 height = 1;
        int64_t lo = 0, hi = 0;
        for (int32_t d = 0; d < k; d++) {
          const int64_t a = std::max(geost_lo(&vars[1 + d]) + bo[d], wmin[d]);
          const int64_t z = std::min(geost_lo(&vars[1 + d]) + bo[d] + bs[d], wmax[d] + 1);
          if (a >= z) height = 0;
          if (d == dim) lo = a, hi = z;
          else height *= z - a;
        }
        if (height <= 0) continue;
        if (height * (hi - lo) < b->box_vol[e]) whole = false;
        what[m] = projected{-1, 0, 0};
        tasks[m] = make_task(m, lo, hi, hi - lo, static_cast<int64_t>(height));
        m++;
        continue;
      }
      bool reach = true;
      for (int32_t d = 0; d < k && reach; d++)
        reach = geost_hi(&vars[1 + d]) + bo[d] + bs[d] > wmin[d] && wmax[d] >= geost_lo(&vars[1 + d]) + bo[d];
      if (!reach) continue;
      what[m] = projected{o, bo[dim], bs[dim]};
      tasks[m] = make_task(m, geost_lo(&vars[1 + dim]) + bo[dim], geost_hi(&vars[1 + dim]) + bo[dim] + bs[dim],
                           bs[dim], b->box_vol[e] / bs[dim]);
      m++;
    }
  }
  if (m < 2) return 0;
  projection_work w{b, dim, what};
  // The engine's profile pass too, which asks the bound tables when there
  // are any; with GEOST_USABLE its point searches as well, through the
  // block's memory.
  int32_t options = FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_FIXED;
  if (b->flags & GEOST_USABLE) options |= FD_TASK_OPT_USABLE;
  return filter(b, &w, tasks, m, options, static_cast<int64_t>(section), whole ? task_bound : no_bound, memo);
}

// The disjunctive projections onto dimension a of two dimensions: the
// boxes whose compulsory parts in the other dimension share a coordinate.
int disjunctive(geost_block* b, int32_t a, fd_task* tasks, projected* what, int64_t* boxes) {
  const int32_t k = b->k, c = 1 - a;
  // Boxes of fixed-shape objects with a compulsory part [s, f) across.
  int32_t count = 0;
  for (int32_t p = 0; p < b->n; p++) {
    const int32_t o = b->order[p];
    const dvar* vars = geost_vars(b, o);
    if (!dvar_is_fixed(&vars[0]) || !geost_reaches(b, 1, vars)) continue;
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
      const int64_t* bo = &b->box_off[static_cast<int64_t>(e) * k];
      const int64_t* bs = &b->box_size[static_cast<int64_t>(e) * k];
      const int64_t s = geost_hi(&vars[1 + c]) + bo[c], f = geost_lo(&vars[1 + c]) + bo[c] + bs[c];
      if (s >= f) continue;
      boxes[4 * count] = s;
      boxes[4 * count + 1] = f;
      boxes[4 * count + 2] = o;
      boxes[4 * count + 3] = e;
      count++;
    }
  }
  int result = 0;
  // At each start of a compulsory part, the boxes whose parts hold that
  // coordinate form one disjunctive resource (the maximal sets are met at
  // starts).
  for (int32_t i = 0; i < count && result < 2; i++) {
    const int64_t x = boxes[4 * i];
    int32_t m = 0;
    bool newest = true;
    for (int32_t j = 0; j < count; j++) {
      if (boxes[4 * j] > x || boxes[4 * j + 1] <= x) continue;
      // A set met again from a later start of the same coordinate is done.
      if (boxes[4 * j] == x && j < i) newest = false;
      const auto o = static_cast<int32_t>(boxes[4 * j + 2]);
      const auto e = static_cast<int32_t>(boxes[4 * j + 3]);
      const dvar* vars = geost_vars(b, o);
      const int64_t off = b->box_off[static_cast<int64_t>(e) * k + a], size = b->box_size[static_cast<int64_t>(e) * k + a];
      what[m] = projected{all_fixed(b, vars) ? -1 : o, off, size};
      tasks[m] = make_task(m, geost_lo(&vars[1 + a]) + off, geost_hi(&vars[1 + a]) + off + size, size, 1);
      m++;
    }
    if (!newest || m < 2) continue;
    projection_work w{b, a, what};
    result |= filter(b, &w, tasks, m, FD_TASK_OPT_ENERGETIC, 1);
  }
  return result;
}

}  // namespace

int geost_projection_pass(geost_block* b) {
  int64_t total = 0;
  for (int32_t o = 0; o < b->n; o++) {
    const dvar* s = geost_vars(b, o);
    int32_t most = 1;
    geost_each_shape(b, s, [&](int32_t sh) { most = std::max(most, b->shape_first[sh + 1] - b->shape_first[sh]); });
    total += most;
  }
  auto* tasks = static_cast<fd_task*>(fd_malloc(b->env, static_cast<size_t>(total + 1) * sizeof(fd_task)));
  auto* what = static_cast<projected*>(fd_malloc(b->env, static_cast<size_t>(total + 1) * sizeof(projected)));
  auto* boxes = static_cast<int64_t*>(fd_malloc(b->env, static_cast<size_t>(total + 1) * 4 * 8));
  int result = 0;
  if ((b->flags & GEOST_DISJUNCTIVE) && b->k == 2)
    for (int32_t a = 0; a < 2 && result < 2; a++) result |= disjunctive(b, a, tasks, what, boxes);
  if (b->flags & GEOST_CUMULATIVE)
    for (int32_t d = 0; d < b->k && result < 2; d++) result |= cumulative(b, d, tasks, what);
  fd_free(b->env, tasks);
  fd_free(b->env, what);
  fd_free(b->env, boxes);
  return result;
}
