// The task orders and the theta-lambda tree: a complete binary tree over
// the tasks in one order, theta the white tasks, lambda the gray ones, at
// most one of which counts at a time.
#include "sched/unary.h"


namespace {

// The end of an empty set. Durations do get added to it, but it lies so low that a real end still
// wins the maximum.
constexpr int64_t NEG = FD_TIME_MIN;


void empty_node(fd_tl_node* x) { *x = fd_tl_node{0, NEG, NEG, 0, NEG, NEG, 0, 0, -1, -1, -1}; }

}  // namespace

// A white task counts in both the plain and the bar values; a gray one only in the bar values,
// where it names itself as responsible. Gray with start 3 and duration 4 leaves ect at NEG and
// gives ect_bar 7.
void fd_tl_update_leaf(fd_tl_node* x) {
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

// Inner nodes hold tasks too, so the order is left subtree, own task, right subtree. Both children
// must be up to date, and node 2p + 1 may be n + 1, which has to be an empty node.
void fd_tl_update_node(fd_tl_node* nodes, int32_t p) {
  fd_tl_node* x = &nodes[p];
  const fd_tl_node *l = &nodes[2 * p], *r = &nodes[2 * p + 1];
  const bool white = x->colour == 1, gray = x->colour == 2;
  const int64_t d = x->duration, s = x->start;
  x->sum = l->sum + r->sum + (white ? d : 0);
  {
    // The critical set starts in the right subtree, in the left one or at the own task. With
    // r->ect 12, r->sum 2, l->ect 6 and an own white task of start 8 and duration 3, these give
    // 12, 11 and 13. Ties go to the right subtree first, then to the own task, so env_start is the
    // latest start that reaches the ect.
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
  // With no gray task below or here, the bar values are the plain ones and nobody is responsible.
  if (x->gray_rank < 0 && l->ect_resp < 0 && l->sum_resp < 0 && r->ect_resp < 0 && r->sum_resp < 0) {
    x->sum_bar = x->sum;
    x->ect_bar = x->ect;
    x->ect_resp = x->sum_resp = -1;
    return;
  }
  // Only one gray task may count, so X takes it from the right and Y from the left, never both.
  // Sums 4 and 3 with bars 9 and 5 give X = 9 and Y = 12: the left one is responsible.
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
  // The gray task may lie in any part of the set, so four candidates compete, each with at most
  // one gray task in it. A later candidate must be strictly larger to replace the responsible
  // rank.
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
    // The set starts in the left subtree with white tasks only, so the gray one is either the own
    // task or one from the right. With r->sum_bar 5, d 4 and r->sum 3, the own task wins, 7
    // against 5.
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

// Only the ancestors of p depend on it, so one change costs a walk to the root: with n = 6, node 5
// is a leaf, then 2 and 1 are recomputed.
void fd_tl_update_path(fd_task_state* st, int32_t p) {
  const int32_t n = st->n;
  if (2 * p > n)
    fd_tl_update_leaf(&st->tree.nodes[p]);
  else
    fd_tl_update_node(st->tree.nodes, p);
  for (p /= 2; p >= 1; p /= 2) fd_tl_update_node(st->tree.nodes, p);
}

namespace {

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

}  // namespace

void fd_task_order_ranks(fd_task_state* st) {
  const int32_t n = st->n;
  if (!st->ranks_built) {
    int32_t k = 0;
    // The shape depends on n alone, so this is done once for a state. For n = 6 the ranks 0 to 5
    // map to nodes 4, 2, 5, 1, 6, 3.
    in_order(1, n, st->tree.rank_node, &k);
    st->ranks_built = 1;
  }
  for (int32_t i = 0; i < n; i++) st->est_list[i] = st->lct_list[i] = &st->tasks[i];
  fd_task_sort_by_est(st->est_list, n);
  fd_task_sort_by_latest_end(st->lct_list, n);
  // The ranks index the sorted lists, and est_rank follows the order of starts that the tree's ect
  // needs. They go stale once an est or lct changes.
  for (int32_t i = 0; i < n; i++) {
    st->est_list[i]->est_rank = i;
    st->lct_list[i]->lct_rank = i;
  }
}

// Goes past n because the last inner node may read node n + 1 as its right child when n is even.
// That node is never given a task and must stay empty.
void fd_tl_clear(fd_task_state* st) {
  for (int32_t p = 1; p < 2 * st->n; p++) empty_node(&st->tree.nodes[p]);
}

// For nodes whose colours, starts and durations were set directly. Going down from n, children are
// done before their parents, in linear time.
void fd_tl_build(fd_task_state* st) {
  const int32_t n = st->n;
  for (int32_t p = n; p > n / 2; p--) fd_tl_update_leaf(&st->tree.nodes[p]);
  for (int32_t p = n / 2; p >= 1; p--) fd_tl_update_node(st->tree.nodes, p);
}

void fd_tl_insert(fd_task_state* st, int32_t rank, int64_t start, int64_t duration, int how) {
  const int32_t p = st->tree.rank_node[rank];
  fd_tl_node* x = &st->tree.nodes[p];
  x->colour = 1;
  x->start = start;
  x->duration = duration;
  x->gray_rank = -1;
  if (how == 2)
    fd_tl_make_gray(st, rank);
  else
    fd_tl_update_path(st, p);
}

// Moves a task from theta to lambda. Start and duration stay in the node, and gray_rank is what
// the resp fields later report.
void fd_tl_make_gray(fd_task_state* st, int32_t rank) {
  const int32_t p = st->tree.rank_node[rank];
  st->tree.nodes[p].colour = 2;
  st->tree.nodes[p].gray_rank = rank;
  fd_tl_update_path(st, p);
}

void fd_tl_remove(fd_task_state* st, int32_t rank) {
  const int32_t p = st->tree.rank_node[rank];
  empty_node(&st->tree.nodes[p]);
  fd_tl_update_path(st, p);
}

// Theta's ect with duration taken off the task at rank, without changing the tree. A task that
// starts before env_start is not in the critical set, so the root's ect stands. If duration is all
// the node holds, the task drops out; otherwise the rest still counts from its start.
int64_t fd_tl_ect_without(fd_task_state* st, int32_t rank, int64_t start, int64_t duration) {
  const fd_tl_node* nodes = st->tree.nodes;
  int32_t c = st->tree.rank_node[rank];
  if (start < nodes[1].env_start || nodes[c].colour != 1) return nodes[1].ect;
  // The subtree of the task's node with its duration less by duration.
  const int64_t q = nodes[c].duration, sc = nodes[c].start;
  int64_t e;
  if (2 * c > st->n) {
    e = duration == q ? NEG : sc + q - duration;
  } else {
    const fd_tl_node *l = &nodes[2 * c], *r = &nodes[2 * c + 1];
    e = r->ect;
    if (duration != q && r->sum + sc + q - duration > e) e = r->sum + sc + q - duration;
    if (l->ect + q + r->sum - duration > e) e = l->ect + q + r->sum - duration;
  }
  // Up to the root: the sums on the path still hold the task's duration.
  for (; c > 1; c /= 2) {
    const fd_tl_node* p = &nodes[c / 2];
    const int64_t g = p->colour == 1 ? p->start : NEG, f = p->colour == 1 ? p->duration : 0;
    // An odd node is a right child, whose stored sum must lose the duration first. Take white
    // tasks (0, 4), (2, 3), (3, 2) as start and duration, and remove the last: at the root its sum
    // is 0, and the left ect 4 plus 3 gives 7.
    if (c & 1) {
      const fd_tl_node* left = &nodes[c - 1];
      const int64_t sum = nodes[c].sum - duration;
      if (g + f + sum > e) e = g + f + sum;
      if (left->ect + f + sum > e) e = left->ect + f + sum;
    } else {
      const fd_tl_node* right = &nodes[c + 1];
      int64_t x = right->ect;
      if (g + f + right->sum > x) x = g + f + right->sum;
      if (e + f + right->sum > x) x = e + f + right->sum;
      e = x;
    }
  }
  return e;
}

int64_t fd_tl_ect_bar_without(fd_task_state* st, int32_t rank, int64_t start, int64_t duration, int32_t* resp) {
  const int32_t p = st->tree.rank_node[rank];
  const fd_tl_node* root = &st->tree.nodes[1];
  // A task outside theta's envelope leaves theta's ect alone but can still
  // be part of the set that realises the ect bar, so only a task not in
  // theta is answered without taking it out.
  if (st->tree.nodes[p].colour != 1) {
    *resp = root->ect_resp;
    return root->ect_bar;
  }
  // The tree is changed for a moment and then restored, so start and duration must be those the
  // node holds, or the insert leaves a different task behind.
  fd_tl_remove(st, rank);
  const int64_t bar = root->ect_bar;
  *resp = root->ect_resp;
  fd_tl_insert(st, rank, start, duration, 1);
  return bar;
}
