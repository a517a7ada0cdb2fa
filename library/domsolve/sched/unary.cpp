// The unary passes on the theta-lambda tree: detectable precedences,
// not-first/not-last and edge finding. Each runs forwards (the tree in
// earliest-start order, times as they are) and mirrored (the tree in
// latest-end order, times negated), through one view of the tasks.
#include "sched/unary.h"

namespace {

// The tasks seen in one direction. Mirrored, a task's window [est, lct)
// becomes [-lct, -est), so that raising an earliest start there lowers an
// end bound here.
struct view {
  fd_task_state* st;
  bool fwd;

  int64_t est(const fd_task* t) const { return fwd ? t->est : -t->lct; }
  int64_t lct(const fd_task* t) const { return fwd ? t->lct : -t->est; }
  int64_t ect(const fd_task* t) const { return est(t) + t->duration; }
  int64_t lst(const fd_task* t) const { return lct(t) - t->duration; }
  int32_t rank(const fd_task* t) const { return fwd ? t->est_rank : t->lct_rank; }
  fd_task* by_rank(int32_t r) const { return fwd ? st->est_list[r] : st->lct_list[r]; }
  // The tasks by latest end, descending.
  fd_task** by_lct() const { return fwd ? st->lct_list : st->est_list; }
  int32_t index(const fd_task* t) const { return static_cast<int32_t>(t - st->tasks); }

  // Raises t's new earliest start to v; false when t must run and has no
  // room left.
  bool raise(fd_task* t, int64_t v) const {
    const int32_t i = index(t);
    if (fwd ? v <= st->new_est[i] : -v >= st->new_end[i]) return true;
    if (fwd)
      st->new_est[i] = v;
    else
      st->new_end[i] = -v;
    return !(t->kind == FD_TASK_MUST && v > lst(t));
  }
  // Lowers t's new end bound to v; false as above.
  bool lower(fd_task* t, int64_t v) const {
    const int32_t i = index(t);
    if (fwd ? v >= st->new_end[i] : -v <= st->new_est[i]) return true;
    if (fwd)
      st->new_end[i] = v;
    else
      st->new_est[i] = -v;
    return !(t->kind == FD_TASK_MUST && v < ect(t));
  }
  void insert(const fd_task* t) const {
    fd_tl_insert(st, rank(t), est(t), t->duration, t->kind == FD_TASK_MUST ? 1 : 2);
  }
  const fd_tl_node* root() const { return &st->tree.nodes[1]; }
  int64_t ect_without(const fd_task* t) const { return fd_tl_ect_without(st, rank(t), est(t), t->duration); }
  int64_t ect_bar_without(const fd_task* t, int32_t* resp) const {
    return fd_tl_ect_bar_without(st, rank(t), est(t), t->duration, resp);
  }
  // Takes the gray task of a rank out for good: it cannot run.
  void drop(int32_t r) const {
    by_rank(r)->kind = FD_TASK_NONE;
    fd_tl_remove(st, r);
  }
};

// The events of a sweep: for each task a check event at twice check(t)
// and an insertion event at twice its latest start plus 1 (after the
// checks at the same time); sorted.
template <typename F>
int64_t sweep_events(const view& v, F check) {
  fd_task_state* st = v.st;
  int64_t ne = 0;
  for (int32_t i = 0; i < st->n; i++) {
    fd_task* t = &st->tasks[i];
    st->events[ne] = fd_task_event{2 * check(t), reinterpret_cast<int64_t>(t)};
    st->event_ptrs[ne] = &st->events[ne];
    ne++;
    st->events[ne] = fd_task_event{2 * v.lst(t) + 1, reinterpret_cast<int64_t>(t)};
    st->event_ptrs[ne] = &st->events[ne];
    ne++;
  }
  fd_task_sort_events(st->event_ptrs, ne);
  return ne;
}

fd_task* event_task(const fd_task_event* e) { return reinterpret_cast<fd_task*>(e->word); }

// The last two must-run tasks inserted: theta holds a must-run task other
// than t when the test answers true.
struct last_two {
  const fd_task *t1 = nullptr, *t2 = nullptr;
  void push(const fd_task* t) {
    t2 = t1;
    t1 = t;
  }
  bool other_than(const fd_task* t) const { return t2 != nullptr || (t1 != nullptr && t1 != t); }
};

// Detectable precedences: theta the must-run tasks whose latest start lies
// before the earliest end of the task looked at; they all precede it.
int detectable_precedences(const view& v) {
  fd_task_state* st = v.st;
  const int64_t ne = sweep_events(v, [&v](const fd_task* t) { return v.ect(t); });
  fd_tl_clear(st);
  last_two last;
  for (int64_t e = 0; e < ne; e++) {
    fd_task* t = event_task(st->event_ptrs[e]);
    if (st->event_ptrs[e]->key & 1) {
      v.insert(t);
      if (t->kind == FD_TASK_MUST) last.push(t);
      continue;
    }
    if (!last.other_than(t)) continue;
    if (!v.raise(t, v.ect_without(t))) return 0;
    if (t->kind != FD_TASK_MUST) continue;
    int32_t resp;
    for (int64_t bar = v.ect_bar_without(t, &resp); bar > v.lst(t) && resp >= 0; bar = v.ect_bar_without(t, &resp))
      v.drop(resp);
  }
  return 1;
}

// Not-last: theta the must-run tasks whose latest start lies before the
// latest end of the task looked at. When they cannot all end before its
// latest start, it is not the last of them and ends by the latest start
// of one of them.
int not_last(const view& v) {
  fd_task_state* st = v.st;
  const int64_t ne = sweep_events(v, [&v](const fd_task* t) { return v.lct(t); });
  fd_tl_clear(st);
  last_two last;
  int64_t a = FD_TIME_MIN, b = FD_TIME_MIN;  // latest starts: of the must-run tasks, of all inserted
  for (int64_t e = 0; e < ne; e++) {
    fd_task* t = event_task(st->event_ptrs[e]);
    if (st->event_ptrs[e]->key & 1) {
      b = v.lst(t);
      v.insert(t);
      if (t->kind == FD_TASK_MUST) {
        a = b;
        last.push(t);
      }
      continue;
    }
    if (!last.other_than(t)) continue;
    if (v.ect_without(t) > v.lst(t) && !v.lower(t, a)) return 0;
    if (t->kind != FD_TASK_MUST || b >= v.ect(t)) continue;
    int32_t resp;
    for (int64_t bar = v.ect_bar_without(t, &resp); bar > v.lst(t) && resp >= 0; bar = v.ect_bar_without(t, &resp))
      v.drop(resp);
  }
  return 1;
}

// Edge finding: theta the must-run tasks with a latest end up to a bound,
// one gray task added at a time; a gray task that would end theta too late
// comes after all of theta. *earliest_end the ect of all must-run tasks.
int edge_finding(const view& v, int64_t* earliest_end) {
  fd_task_state* st = v.st;
  fd_task** T = st->scratch_list;
  fd_tl_clear(st);
  int32_t k = 0;
  for (int32_t i = 0; i < st->n; i++) {
    fd_task* t = v.by_lct()[i];
    if (t->kind != FD_TASK_MUST) continue;
    fd_tl_node* x = &st->tree.nodes[st->tree.rank_node[v.rank(t)]];
    x->colour = 1;
    x->start = v.est(t);
    x->duration = t->duration;
    x->gray_rank = -1;
    T[k++] = t;
  }
  fd_tl_build(st);
  *earliest_end = v.root()->ect;
  for (int32_t j = 0; j + 1 < k; j++) {
    fd_tl_make_gray(st, v.rank(T[j]));
    const int64_t L = v.lct(T[j + 1]);
    if (L < v.root()->ect) return 0;
    while (L < v.root()->ect_bar) {
      const int32_t g = v.root()->ect_resp;
      if (g < 0) break;
      if (!v.raise(v.by_rank(g), v.root()->ect)) return 0;
      fd_tl_remove(st, g);
    }
  }
  return 1;
}

}  // namespace

int fd_task_detectable_precedences(fd_task_state* st) {
  return detectable_precedences(view{st, true}) && detectable_precedences(view{st, false});
}

int fd_task_not_first_not_last(fd_task_state* st) { return not_last(view{st, true}) && not_last(view{st, false}); }

int fd_task_edge_finding(fd_task_state* st, int64_t* latest_start, int64_t* earliest_end) {
  int64_t mirrored;
  if (!edge_finding(view{st, true}, earliest_end) || !edge_finding(view{st, false}, &mirrored)) return 0;
  *latest_start = -mirrored;
  return 1;
}

int fd_task_apply_bounds(const lv_foreign_env* env, fd_task_state* st) {
  int result = 0;
  for (int32_t i = 0; i < st->n && result < 2; i++) {
    fd_task* t = &st->tasks[i];
    const int64_t ne = st->new_est[i], nb = st->new_end[i];
    switch (t->kind) {
      case FD_TASK_NONE:
        result |= t->tighten(env, t);
        break;
      case FD_TASK_MAYBE:
        if (nb - ne >= t->duration + (t->end_bound - t->lct)) break;
        t->est = ne;
        t->end_bound = nb;
        if (t->lct > t->end_bound) t->lct = t->end_bound;
        result |= t->tighten(env, t);
        break;
      case FD_TASK_MUST:
        if (t->est >= ne && nb >= t->end_bound) break;
        t->est = ne > t->est ? ne : t->est;
        t->end_bound = nb < t->end_bound ? nb : t->end_bound;
        if (t->lct > t->end_bound) t->lct = t->end_bound;
        if (t->lct < t->est + t->duration)
          result |= 2;
        else
          result |= t->tighten(env, t);
        break;
      default:
        break;
    }
  }
  return result;
}
