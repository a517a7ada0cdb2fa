// The theta-lambda tree (a complete binary tree over the tasks in one
// order: theta the white tasks, lambda the gray ones, at most one of which
// counts at a time) and edge finding on it, forwards over earliest starts
// and mirrored over latest ends.
#include "sched/unary.h"

#include "kernel/quicksort.h"

namespace {

constexpr int64_t NEG = FD_TIME_MIN;


void empty_node(fd_tl_node* x) { *x = fd_tl_node{0, NEG, NEG, 0, NEG, NEG, 0, 0, -1, -1, -1}; }

void update_leaf(fd_tl_node* x) {
  switch (x->colour) {
    case 1:
      x->sum = x->duration;
      x->ect = x->start + x->duration;
      x->env_start = x->start;
      x->sum_bar = x->sum;
      x->ect_bar = x->ect;
      x->ect_resp = x->sum_resp = -1;
      break;
    case 2:
      x->sum = 0;
      x->ect = x->env_start = NEG;
      x->sum_bar = x->duration;
      x->ect_bar = x->start + x->duration;
      x->ect_resp = x->sum_resp = x->gray_rank;
      break;
    default:
      x->sum = 0;
      x->ect = x->env_start = NEG;
      x->sum_bar = 0;
      x->ect_bar = NEG;
      x->ect_resp = x->sum_resp = -1;
  }
}

void update_node(fd_tl_node* nodes, int32_t p) {
  fd_tl_node* x = &nodes[p];
  const fd_tl_node *l = &nodes[2 * p], *r = &nodes[2 * p + 1];
  const bool white = x->colour == 1, gray = x->colour == 2;
  const int64_t d = x->duration, s = x->start;
  x->sum = l->sum + r->sum + (white ? d : 0);
  {
    int64_t a = r->ect, b = l->ect + r->sum + (white ? d : 0), c = white ? s + d + r->sum : NEG;
    if (a >= c && a >= b) {
      x->ect = a;
      x->env_start = r->env_start;
    } else if (c < b) {
      x->ect = b;
      x->env_start = l->env_start;
    } else {
      x->ect = c;
      x->env_start = s;
    }
  }
  if (x->gray_rank < 0 && l->ect_resp < 0 && l->sum_resp < 0 && r->ect_resp < 0 && r->sum_resp < 0) {
    x->sum_bar = x->sum;
    x->ect_bar = x->ect;
    x->ect_resp = x->sum_resp = -1;
    return;
  }
  const int64_t X = l->sum + r->sum_bar, Y = l->sum_bar + r->sum;
  if (gray) {
    const int64_t Z = l->sum + r->sum + d;
    if (X >= Z && X >= Y) {
      x->sum_bar = X;
      x->sum_resp = r->sum_resp;
    } else if (Z < Y) {
      x->sum_bar = Y;
      x->sum_resp = l->sum_resp;
    } else {
      x->sum_bar = Z;
      x->sum_resp = x->gray_rank;
    }
  } else {
    const int64_t add = white ? d : 0;
    if (X < Y) {
      x->sum_bar = Y + add;
      x->sum_resp = l->sum_resp;
    } else {
      x->sum_bar = X + add;
      x->sum_resp = r->sum_resp;
    }
  }
  int64_t best = r->ect_bar;
  int32_t resp = r->ect_resp;
  int64_t D = NEG;
  int32_t dr = -1;
  if (white) {
    D = s + d + r->sum_bar;
    dr = r->sum_resp;
  } else if (gray) {
    D = s + d + r->sum;
    dr = x->gray_rank;
  }
  if (D > best) {
    best = D;
    resp = dr;
  }
  const int64_t O = l->ect_bar + r->sum + (white ? d : 0);
  if (O > best) {
    best = O;
    resp = l->ect_resp;
  }
  int64_t Q;
  int32_t qr;
  if (gray) {
    if (r->sum_bar < d + r->sum) {
      Q = l->ect + d + r->sum;
      qr = x->gray_rank;
    } else {
      Q = l->ect + r->sum_bar;
      qr = r->sum_resp;
    }
  } else {
    Q = l->ect + r->sum_bar + (white ? d : 0);
    qr = r->sum_resp;
  }
  if (Q > best) {
    best = Q;
    resp = qr;
  }
  x->ect_bar = best;
  x->ect_resp = resp;
}

void update_path(fd_task_state* st, int32_t p) {
  const int32_t n = st->n;
  if (2 * p > n)
    update_leaf(&st->nodes[p]);
  else
    update_node(st->nodes, p);
  for (p /= 2; p >= 1; p /= 2) update_node(st->nodes, p);
}

// The in-order numbering of nodes 1..n.
void in_order(int32_t p, int32_t n, int32_t* out, int32_t* k) {
  // Iterative: descend left, emit, go right.
  int32_t stack[64];
  int32_t top = 0;
  while (p <= n || top > 0) {
    while (p <= n) {
      stack[top++] = p;
      p = 2 * p;
    }
    p = stack[--top];
    out[(*k)++] = p;
    p = 2 * p + 1;
  }
}

fd_tl_node* root(fd_task_state* st) { return &st->nodes[1]; }

}  // namespace

void fd_task_order_ranks(fd_task_state* st) {
  const int32_t n = st->n;
  if (!st->ranks_built) {
    int32_t k = 0;
    in_order(1, n, st->rank_node, &k);
    st->ranks_built = 1;
  }
  for (int32_t i = 0; i < n; i++) st->est_list[i] = st->lct_list[i] = &st->tasks[i];
  // Ties by position, so that the order does not depend on the sort.
  fd_quicksort(st->est_list, n, [](const fd_task* a, const fd_task* b) {
    if (a->est != b->est) return a->est < b->est ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
  });
  fd_quicksort(st->lct_list, n, [](const fd_task* a, const fd_task* b) {
    if (a->lct != b->lct) return a->lct > b->lct ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
  });
  for (int32_t i = 0; i < n; i++) {
    st->est_list[i]->est_rank = i;
    st->lct_list[i]->lct_rank = i;
  }
}

void fd_tl_clear(fd_task_state* st) {
  for (int32_t p = 1; p < 2 * st->n; p++) empty_node(&st->nodes[p]);
}

void fd_tl_build(fd_task_state* st) {
  const int32_t n = st->n;
  for (int32_t p = n; p > n / 2; p--) update_leaf(&st->nodes[p]);
  for (int32_t p = n / 2; p >= 1; p--) update_node(st->nodes, p);
}

void fd_tl_insert(fd_task_state* st, int32_t rank, int64_t start, int64_t duration, int how) {
  const int32_t p = st->rank_node[rank];
  fd_tl_node* x = &st->nodes[p];
  x->colour = 1;
  x->start = start;
  x->duration = duration;
  x->gray_rank = -1;
  if (how == 2)
    fd_tl_make_gray(st, rank);
  else
    update_path(st, p);
}

void fd_tl_make_gray(fd_task_state* st, int32_t rank) {
  const int32_t p = st->rank_node[rank];
  st->nodes[p].colour = 2;
  st->nodes[p].gray_rank = rank;
  update_path(st, p);
}

void fd_tl_remove(fd_task_state* st, int32_t rank) {
  const int32_t p = st->rank_node[rank];
  empty_node(&st->nodes[p]);
  update_path(st, p);
}

int fd_task_edge_finding(fd_task_state* st, int64_t* latest_start, int64_t* earliest_end) {
  const int32_t n = st->n;
  fd_task** T = st->scratch_list;
  // Forwards: theta the tasks with a latest end up to L.
  fd_tl_clear(st);
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = st->lct_list[i];
    if (t->kind != FD_TASK_MUST) continue;
    fd_tl_node* x = &st->nodes[st->rank_node[t->est_rank]];
    x->colour = 1;
    x->start = t->est;
    x->duration = t->duration;
    x->gray_rank = -1;
    T[k++] = t;
  }
  fd_tl_build(st);
  *earliest_end = root(st)->ect;
  for (int32_t j = 0; j + 1 < k; j++) {
    fd_tl_make_gray(st, T[j]->est_rank);
    const int64_t L = T[j + 1]->lct;
    if (L < root(st)->ect) return 0;
    while (L < root(st)->ect_bar) {
      const int32_t g = root(st)->ect_resp;
      if (g < 0) break;
      fd_task* G = st->est_list[g];
      const int64_t e = root(st)->ect;
      const int32_t gi = static_cast<int32_t>(G - st->tasks);
      if (e > st->new_est[gi]) {
        st->new_est[gi] = e;
        if (fd_task_lst(G) < e && G->kind == FD_TASK_MUST) return 0;
      }
      fd_tl_remove(st, g);
    }
  }
  // Mirrored: theta the tasks with an earliest start from E on.
  fd_tl_clear(st);
  k = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = st->est_list[i];
    if (t->kind != FD_TASK_MUST) continue;
    fd_tl_node* x = &st->nodes[st->rank_node[t->lct_rank]];
    x->colour = 1;
    x->start = -t->lct;
    x->duration = t->duration;
    x->gray_rank = -1;
    T[k++] = t;
  }
  fd_tl_build(st);
  *latest_start = -root(st)->ect;
  for (int32_t j = 0; j + 1 < k; j++) {
    fd_tl_make_gray(st, T[j]->lct_rank);
    const int64_t E = T[j + 1]->est;
    if (-root(st)->ect < E) return 0;
    while (-root(st)->ect_bar < E) {
      const int32_t g = root(st)->ect_resp;
      if (g < 0) break;
      fd_task* G = st->lct_list[g];
      const int64_t l = -root(st)->ect;
      const int32_t gi = static_cast<int32_t>(G - st->tasks);
      if (l < st->new_end[gi]) {
        st->new_end[gi] = l;
        if (l < fd_task_ect(G) && G->kind == FD_TASK_MUST) return 0;
      }
      fd_tl_remove(st, g);
    }
  }
  return 1;
}

namespace {

// The root's ect and ect bar with the white task of a rank taken out (the
// tree left as it was); *resp the gray task realising the ect bar.
void without(fd_task_state* st, int32_t rank, int64_t* ect, int64_t* ect_bar, int32_t* resp) {
  const int32_t p = st->rank_node[rank];
  const fd_tl_node saved = st->nodes[p];
  if (saved.colour != 1) {
    *ect = root(st)->ect;
    *ect_bar = root(st)->ect_bar;
    *resp = root(st)->ect_resp;
    return;
  }
  empty_node(&st->nodes[p]);
  update_path(st, p);
  *ect = root(st)->ect;
  *ect_bar = root(st)->ect_bar;
  *resp = root(st)->ect_resp;
  st->nodes[p] = saved;
  update_path(st, p);
}

}  // namespace

int fd_task_detectable_precedences(fd_task_state* st) {
  const int32_t n = st->n;
  int64_t ne = 0;
  for (int32_t i = 0; i < n; i++) {
    fd_task* t = &st->tasks[i];
    st->events[ne] = fd_task_event{2 * fd_task_ect(t), reinterpret_cast<int64_t>(t)};
    st->event_ptrs[ne] = &st->events[ne];
    ne++;
    st->events[ne] = fd_task_event{2 * fd_task_lst(t) + 1, reinterpret_cast<int64_t>(t)};
    st->event_ptrs[ne] = &st->events[ne];
    ne++;
  }
  fd_task_sort_events(st->event_ptrs, ne);
  // Forwards: theta the must-run tasks whose latest start lies before the
  // earliest end of the task looked at; they all precede it.
  fd_tl_clear(st);
  const fd_task *t1 = nullptr, *t2 = nullptr;
  for (int64_t e = 0; e < ne; e++) {
    fd_task* t = reinterpret_cast<fd_task*>(st->event_ptrs[e]->word);
    const int32_t ti = static_cast<int32_t>(t - st->tasks);
    if (st->event_ptrs[e]->key & 1) {
      fd_tl_insert(st, t->est_rank, t->est, t->duration, t->kind == FD_TASK_MUST ? 1 : 2);
      if (t->kind == FD_TASK_MUST) {
        t2 = t1;
        t1 = t;
      }
      continue;
    }
    if (!(t2 != nullptr || (t1 != nullptr && t1 != t))) continue;
    int64_t ect, ect_bar;
    int32_t resp;
    without(st, t->est_rank, &ect, &ect_bar, &resp);
    if (ect > st->new_est[ti]) {
      st->new_est[ti] = ect;
      if (ect > fd_task_lst(t) && t->kind == FD_TASK_MUST) return 0;
    }
    if (t->kind != FD_TASK_MUST) continue;
    while (ect_bar > fd_task_lst(t) && resp >= 0) {
      fd_task* g = st->est_list[resp];
      g->kind = FD_TASK_NONE;
      fd_tl_remove(st, resp);
      without(st, t->est_rank, &ect, &ect_bar, &resp);
    }
  }
  // Mirrored: theta the must-run tasks whose earliest end lies after the
  // latest start of the task looked at; it precedes them all.
  fd_tl_clear(st);
  t1 = t2 = nullptr;
  for (int64_t e = ne - 1; e >= 0; e--) {
    fd_task* t = reinterpret_cast<fd_task*>(st->event_ptrs[e]->word);
    const int32_t ti = static_cast<int32_t>(t - st->tasks);
    if (!(st->event_ptrs[e]->key & 1)) {
      fd_tl_insert(st, t->lct_rank, -t->lct, t->duration, t->kind == FD_TASK_MUST ? 1 : 2);
      if (t->kind == FD_TASK_MUST) {
        t2 = t1;
        t1 = t;
      }
      continue;
    }
    if (!(t2 != nullptr || (t1 != nullptr && t1 != t))) continue;
    int64_t ect, ect_bar;
    int32_t resp;
    without(st, t->lct_rank, &ect, &ect_bar, &resp);
    if (-ect < st->new_end[ti]) {
      st->new_end[ti] = -ect;
      if (-ect < fd_task_ect(t) && t->kind == FD_TASK_MUST) return 0;
    }
    if (t->kind != FD_TASK_MUST) continue;
    while (-ect_bar < fd_task_ect(t) && resp >= 0) {
      fd_task* g = st->lct_list[resp];
      g->kind = FD_TASK_NONE;
      fd_tl_remove(st, resp);
      without(st, t->lct_rank, &ect, &ect_bar, &resp);
    }
  }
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

int fd_task_disjunctive(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                        int64_t* latest_start, int64_t* earliest_end, fd_scratch* slot) {
  if (n == 1 && (flags & FD_TASK_OPT_FIXED)) {
    if (tasks[0].kind == FD_TASK_MUST) {
      *latest_start = fd_task_lst(&tasks[0]);
      *earliest_end = fd_task_ect(&tasks[0]);
    }
    return 0;
  }
  fd_task_state* st = fd_task_state_new(env, tasks, n, m, flags, slot);
  for (int32_t i = 0; i < n; i++) {
    st->new_est[i] = tasks[i].est;
    st->new_end[i] = tasks[i].end_bound;
  }
  fd_task_order_ranks(st);
  int64_t ls = FD_TIME_MAX, ee = FD_TIME_MIN;
  int result = 2;
  if (fd_task_detectable_precedences(st) && fd_task_edge_finding(st, &ls, &ee)) {
    result = fd_task_apply_bounds(env, st);
    if (ls < *latest_start) *latest_start = ls;
    if (ee > *earliest_end) *earliest_end = ee;
  }
  fd_task_state_release(env, st, slot);
  return result;
}
