// Precedence pairs on a unary resource: a pair's variable is the start of
// its second task less the start of its first; a bound of it that keeps the
// two from overlapping in one order fixes the other order. The precedences
// found, closed in part, bound every task by the chains before and after
// it, and the bounds in turn order the pairs' variables.
#include "sched/timetable.h"
#include "sched/unary.h"

int fd_task_precedence_close(fd_task_state* st, int32_t a, int32_t b, uint8_t* matrix) {
  const int32_t n = st->n;
  const fd_task* ta = &st->tasks[a];
  const fd_task* tb = &st->tasks[b];
  auto at = [matrix, n](int32_t i, int32_t j) -> uint8_t& { return matrix[static_cast<int64_t>(i) * n + j]; };
  if (at(a, b)) return 1;
  if (fd_task_lst(ta) < fd_task_ect(tb)) return 1;  // the bounds already say so
  if (fd_task_lst(tb) < fd_task_ect(ta) || at(b, a)) return 0;
  at(a, b) = 1;
  // Whatever precedes a now precedes b and what follows b; a precedes
  // what follows b. The matrix is read as it is updated.
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = 0; j < n; j++) {
      if (j == i || at(i, j)) continue;
      if ((i != a && at(i, a) && (j == b || at(b, j))) || (i == a && j != b && at(b, j))) at(i, j) = 1;
    }
  return 1;
}

// Tasks beyond which the n x n matrix is not built: the pass is left out
// (weaker, never wrong) rather than taking more than 64 MB.
constexpr int32_t MAX_MATRIX_TASKS = 8192;

int fd_task_precedence_pass(const lv_foreign_env* env, fd_task_state* st, dvar* vars, const int32_t* pairs,
                            int32_t pair_count) {
  const int32_t n = st->n;
  if (n > MAX_MATRIX_TASKS) return 0;
  const auto cells = static_cast<int64_t>(n) * n;
  auto* matrix = static_cast<uint8_t*>(fd_malloc(env, static_cast<size_t>(cells)));
  for (int64_t i = 0; i < cells; i++) matrix[i] = 0;
  auto position = [st](int32_t id) { return id >= 0 && id < st->m ? st->id_pos[id] : -1; };
  auto must = [st](int32_t p) { return st->tasks[p].kind == FD_TASK_MUST; };
  bool recorded = false;
  for (int32_t k = 0; k < pair_count; k++) {
    const int32_t a = position(pairs[2 * k]), b = position(pairs[2 * k + 1]);
    if (a < 0 || b < 0 || !must(a) || !must(b)) continue;
    const dvar* x = &vars[k];
    int ok = 1;
    // Starts less than a duration apart one way rule that order out; an
    // order the bounds already imply is not recorded.
    if (fd_bound_compare(x->min, fd_task_tagged(-st->tasks[b].duration)) > 0) {
      ok = fd_task_precedence_close(st, a, b, matrix);
      recorded |= matrix[static_cast<int64_t>(a) * n + b] != 0;
    }
    if (ok && fd_bound_compare(x->max, fd_task_tagged(st->tasks[a].duration)) < 0) {
      ok = fd_task_precedence_close(st, b, a, matrix);
      recorded |= matrix[static_cast<int64_t>(b) * n + a] != 0;
    }
    if (!ok) {
      fd_free(env, matrix);
      return 2;
    }
  }
  if (!recorded) {
    fd_free(env, matrix);
    return 0;
  }
  auto before = [matrix, n](const fd_task* x, const fd_task* y, const fd_task* base) {
    return matrix[static_cast<int64_t>(x - base) * n + (y - base)] != 0;
  };
  const fd_task* base = st->tasks;
  for (int32_t r = 0; r < n; r++) {
    const fd_task* tr = &st->tasks[r];
    if (tr->kind == FD_TASK_NONE) continue;
    // The chain of its predecessors, in earliest-start order.
    int64_t E = FD_TIME_FIRST;
    for (int32_t i = 0; i < n; i++) {
      const fd_task* x = st->est_list[i];
      if (x == tr || x->kind != FD_TASK_MUST) continue;
      if (before(x, tr, base) || fd_task_lst(x) < fd_task_ect(tr)) E = (E > x->est ? E : x->est) + x->duration;
    }
    if (E > st->new_est[r]) st->new_est[r] = E;
    // The chain of its successors, in latest-end order.
    int64_t L = FD_TIME_LAST;
    for (int32_t i = 0; i < n; i++) {
      const fd_task* x = st->lct_list[i];
      if (x == tr || x->kind != FD_TASK_MUST) continue;
      if (before(tr, x, base) || fd_task_lst(tr) < fd_task_ect(x)) L = (L < x->lct ? L : x->lct) - x->duration;
    }
    if (L < st->new_end[r]) st->new_end[r] = L;
  }
  int result = 0;
  for (int32_t k = 0; k < pair_count && result < 2; k++) {
    const int32_t a = position(pairs[2 * k]), b = position(pairs[2 * k + 1]);
    if (a < 0 || b < 0 || dvar_is_fixed(&vars[k]) || !must(a) || !must(b)) continue;
    const fd_task *ta = &st->tasks[a], *tb = &st->tasks[b];
    int r = 0;
    if (fd_task_lst(ta) < fd_task_ect(tb)) r = dvar_fix_interval(env, &vars[k], fd_task_tagged(ta->duration), FD_SUP);
    if (r >= 0 && fd_task_lst(tb) < fd_task_ect(ta))
      r |= dvar_fix_interval(env, &vars[k], FD_INF, fd_task_tagged(-tb->duration));
    result |= r < 0 ? 2 : r > 0 ? 1 : 0;
  }
  fd_free(env, matrix);
  return result;
}
