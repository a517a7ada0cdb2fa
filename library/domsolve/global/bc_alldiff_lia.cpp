// bc_alldiff_lia: bounds-consistent all-different with side items. Each
// item ties a result variable R to the sum (kind 1), the sum of squares
// (kind 2) or the product (kind 3) of some of the variables, and both R
// and those variables are narrowed from the least and greatest value the
// expression can take while the variables' values are pairwise different.
//
// The least value comes from a sweep: the values are handed out in
// ascending order, each to the waiting variable (minimum reached) with the
// smallest maximum; that gives every variable of a run of consecutive
// values ("block") the smallest values any assignment can give such a
// group, so the expression's least value is a lower bound when the
// expression grows with each value. Moving one variable of a block to a
// value v costs at most f(v) - f(block's last value) over that bound, which
// caps v; a v inside a later block would push that block's variables on
// past its end, so v stops below such blocks. The greatest value is the
// same sweep mirrored.
//
// Where the sweep is sound: sums everywhere; squares only over variables
// that cannot be negative, products only over variables of at least 1 (a
// product of fixed values folded in must be positive; when it is 0, R is
// 0). Elsewhere, or while a variable of the item has an infinite bound,
// the item waits. Sums, squares and products are kept in 128 bits, clamped
// beyond the small integers; a clamped extreme narrows R but caps no
// variable.
//
// With the exclusion flag, fixed variables leave the sweeps (their values
// folded into a constant) and the values they hold, or that no variable's
// domain had at the first call, are skipped by the sweeps. An item whose
// variables are all fixed then binds its done variable, made at the first
// call, and is skipped from then on (backtracking unbinds it).
//
// Each call runs the bounds pass and the items until nothing moves.
//
// State: s(Pairs, Retired, Exclude, Items, Handle, Stamp); Items a list of
// i(Kind, Positions, p(R, Attribute)), Positions 0-based positions in
// Pairs. Fixed variables outside the range of the unfixed ones retire.
#include <algorithm>

#include "arith/xint.h"
#include "global/bounds_alldiff.h"
#include "global/live_order.h"
#include "global/pairs.h"
#include "kernel/engine.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

enum : int32_t { SUM = 1, SQUARES = 2, PRODUCT = 3 };

struct lia_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // 2n variables, 2m results, m done variables
  int32_t n, m;
  int32_t exclude, unused;
  int32_t *order, *kind, *start, *pos;
  dvar* d;                // n variables, then m results
  int64_t nholes;
  int64_t* holes;         // lo, hi pairs: values of no domain at the first call
};

void block_destroy(void* p) {
  auto* b = static_cast<lia_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

struct item_term {
  int64_t kind;
  lv_term positions, pair;
};

bool item_of(lv_term t, item_term* out) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 3) return false;
  lv_term k = fd_deref(fd_arg(t, 1));
  if (!fd_is_small(k)) return false;
  *out = item_term{fd_small_value(k), fd_arg(t, 2), fd_arg(t, 3)};
  return true;
}

// The state's shape: pairs, counts, and items of a known kind whose
// positions are distinct places of the list.
bool state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 6) return false;
  lv_term pairs = fd_arg(state, 1), items = fd_arg(state, 4);
  if (!fd_pair_list_well_formed(pairs) || !fd_is_small(fd_deref(fd_arg(state, 2))) ||
      !fd_is_small(fd_deref(fd_arg(state, 3))) || fd_proper_length(items) < 0)
    return false;
  int64_t n = fd_proper_length(pairs);
  for (items = fd_deref(items); fd_is_list(items); items = fd_deref(fd_list_cells(items)[1])) {
    item_term it;
    if (!item_of(fd_list_cells(items)[0], &it) || it.kind < SUM || it.kind > PRODUCT || !fd_is_pair(it.pair) ||
        !fd_small_list_well_formed(it.positions))
      return false;
    int64_t count = fd_proper_length(it.positions), seen = 0;
    for (lv_term p = fd_deref(it.positions); fd_is_list(p); p = fd_deref(fd_list_cells(p)[1])) {
      int64_t v = fd_small_value(fd_deref(fd_list_cells(p)[0]));
      if (v < 0 || v >= n) return false;
      for (lv_term q = fd_deref(fd_list_cells(p)[1]); fd_is_list(q); q = fd_deref(fd_list_cells(q)[1]))
        if (fd_small_value(fd_deref(fd_list_cells(q)[0])) == v) return false;
      seen++;
    }
    if (seen != count) return false;
  }
  return true;
}

// The values of [least minimum, greatest maximum] that no variable's
// domain holds, as sorted lo, hi pairs (fd_malloc'd; *count pairs).
int64_t* domain_holes(const lv_foreign_env* env, dvar* d, int32_t n, int64_t* count) {
  int64_t total = 0;
  for (int32_t i = 0; i < n; i++) total += dvar_interval_count(&d[i]);
  auto* iv = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(2 * total + 2) * sizeof(int64_t)));
  int64_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    dvar_iter it;
    dvar_iter_init(&d[i], &it);
    while (!dvar_iter_done(&it)) {
      lv_term lo, hi;
      dvar_iter_next_interval_tagged(&it, &lo, &hi);
      iv[2 * k] = fd_bound_key(lo);
      iv[2 * k + 1] = fd_bound_key(hi);
      k++;
    }
  }
  auto* pairs = reinterpret_cast<std::pair<int64_t, int64_t>*>(iv);
  std::sort(pairs, pairs + k);
  // Gaps between the merged intervals, written over the array's front.
  int64_t out = 0, reach = k > 0 ? pairs[0].second : 0;
  for (int64_t i = 1; i < k; i++) {
    if (pairs[i].first > reach + 1) {
      int64_t lo = reach + 1, hi = pairs[i].first - 1;
      iv[2 * out] = lo;
      iv[2 * out + 1] = hi;
      out++;
    }
    reach = std::max(reach, pairs[i].second);
  }
  *count = out;
  return iv;
}

lia_block* block_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n, int64_t m, int64_t positions) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(lia_block) + static_cast<size_t>(n + m) * sizeof(dvar) +
                static_cast<size_t>(n + m + m + 1 + positions) * sizeof(int32_t);
  auto* b = static_cast<lia_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = lia_block{};
  b->destroy = block_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->m = static_cast<int32_t>(m);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->order = reinterpret_cast<int32_t*>(b->d + n + m);
  b->kind = b->order + n;
  b->start = b->kind + m;
  b->pos = b->start + m + 1;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n + 3 * m));
  // The done variables: fresh heap cells (room first, the state re-read).
  fd_heap_room(env, m + FD_HEAP_RESERVE_CELLS, 0);
  fd_engine* w = fd_engine_of(env);
  for (int64_t i = 0; i < m; i++) {
    lv_term* cell = w->H++;
    *cell = fd_make_ref(cell);
    b->refs[2 * n + 2 * m + i].term = fd_make_ref(cell);
  }
  state = fd_deref(fd_termref(env, new_state));
  b->exclude = fd_small_value(fd_deref(fd_arg(state, 3))) != 0;
  fd_pair_list_take(env, fd_arg(state, 1), b->refs, b->d);
  for (int32_t i = 0; i < b->n; i++) b->order[i] = i;
  int32_t i = 0, p = 0;
  for (lv_term items = fd_deref(fd_arg(state, 4)); fd_is_list(items); items = fd_deref(fd_list_cells(items)[1]), i++) {
    // The items were checked when the constraint was posted.
    item_term it{};
    [[maybe_unused]] bool well_formed = item_of(fd_list_cells(items)[0], &it);
    LV_ASSERT(well_formed);
    b->kind[i] = static_cast<int32_t>(it.kind);
    b->start[i] = p;
    for (lv_term q = fd_deref(it.positions); fd_is_list(q); q = fd_deref(fd_list_cells(q)[1]))
      b->pos[p++] = static_cast<int32_t>(fd_small_value(fd_deref(fd_list_cells(q)[0])));
    fd_pair_take(env, it.pair, &b->refs[2 * n + 2 * i], &b->d[n + i]);
  }
  b->start[m] = p;
  if (b->exclude) b->holes = domain_holes(env, b->d, b->n, &b->nholes);
  fd_struct_cells(state)[1] = FD_NIL;
  return b;
}

lv_term done_var(const lia_block* b, int32_t i) { return fd_deref(b->refs[2 * b->n + 2 * b->m + i].term); }

// f(v) folded into an accumulated value.
fd_xint fold(int32_t kind, fd_xint acc, int64_t v) {
  if (kind == SUM) return fd_xint_add(acc, v);
  if (kind == SQUARES) return fd_xint_add(acc, fd_xint_mul(v, v));
  return fd_xint_mul(acc, v);
}

bool clamped(fd_xint v) { return v >= FD_XBEYOND || v <= -FD_XBEYOND; }

// The integer square root of r >= 0, rounded down or up.
fd_xint isqrt(fd_xint r, bool up) {
  if (r <= 0) return 0;
  auto s = static_cast<fd_xint>(__builtin_sqrtl(static_cast<long double>(r)));
  while (s > 0 && s * s > r) s--;
  while ((s + 1) * (s + 1) <= r) s++;
  return up && s * s < r ? s + 1 : s;
}

// A set of unavailable values as sorted, merged lo, hi pairs.
struct value_gaps {
  const int64_t* iv;
  int64_t count;

  // The interval holding v, or -1.
  int64_t find(int64_t v) const {
    int64_t a = 0, z = count;
    while (a < z) {
      int64_t mid = (a + z) / 2;
      if (iv[2 * mid + 1] < v) a = mid + 1;
      else z = mid;
    }
    return a < count && iv[2 * a] <= v ? a : -1;
  }
  int64_t next_free(int64_t v) const {
    int64_t k = find(v);
    return k < 0 ? v : iv[2 * k + 1] + 1;
  }
  int64_t prev_free(int64_t v) const {
    int64_t k = find(v);
    return k < 0 ? v : iv[2 * k] - 1;
  }
};

struct sweep_block {
  int32_t first, last;  // sweep positions
  int64_t lo, hi;       // first and last value handed out
};

// One call's scratch: the variables taking part in an item, their bounds
// in the sweep's direction (y = s * x), the heap, the assignment order and
// the blocks; the unavailable values in both directions.
struct lia_run {
  const lv_foreign_env* env;
  lia_block* b;
  int64_t* mem;
  int32_t *take, *sorted, *heap, *assigned;
  int64_t *ylo, *yhi;
  sweep_block* blocks;
  int64_t *gaps_up, *gaps_down;
  value_gaps up, down;
  bool changed;

  void init() {
    auto n = static_cast<size_t>(b->n);
    size_t gap_words = 2 * (static_cast<size_t>(b->nholes) + n);
    size_t bytes = 4 * n * sizeof(int32_t) + 2 * n * sizeof(int64_t) + n * sizeof(sweep_block) +
                   2 * gap_words * sizeof(int64_t);
    mem = static_cast<int64_t*>(fd_malloc(env, bytes + 16));
    ylo = mem;
    yhi = ylo + n;
    gaps_up = yhi + n;
    gaps_down = gaps_up + gap_words;
    blocks = reinterpret_cast<sweep_block*>(gaps_down + gap_words);
    take = reinterpret_cast<int32_t*>(blocks + n);
    sorted = take + n;
    heap = sorted + n;
    assigned = heap + n;
  }
  void done() { fd_free(env, mem); }

  // The unavailable values of this round: the holes of the first call and
  // the values of the fixed live variables (exclusion flag only).
  void gather_gaps(int32_t live) {
    int64_t k = 0;
    if (b->exclude) {
      for (int64_t i = 0; i < b->nholes; i++, k++) {
        gaps_up[2 * k] = b->holes[2 * i];
        gaps_up[2 * k + 1] = b->holes[2 * i + 1];
      }
      for (int32_t p = 0; p < live; p++) {
        dvar* x = &b->d[b->order[p]];
        if (!dvar_is_fixed(x)) continue;
        gaps_up[2 * k] = gaps_up[2 * k + 1] = fd_small_value(x->min);
        k++;
      }
    }
    auto* pairs = reinterpret_cast<std::pair<int64_t, int64_t>*>(gaps_up);
    std::sort(pairs, pairs + k);
    int64_t out = 0;
    for (int64_t i = 0; i < k; i++) {
      if (out > 0 && pairs[i].first <= pairs[out - 1].second + 1) {
        pairs[out - 1].second = std::max(pairs[out - 1].second, pairs[i].second);
      } else {
        pairs[out++] = pairs[i];
      }
    }
    for (int64_t i = 0; i < out; i++) {
      gaps_down[2 * i] = -pairs[out - 1 - i].second;
      gaps_down[2 * i + 1] = -pairs[out - 1 - i].first;
    }
    up = value_gaps{gaps_up, out};
    down = value_gaps{gaps_down, out};
  }

  void heap_push(int32_t* size, int32_t v) {
    int32_t i = (*size)++;
    while (i > 0 && yhi[heap[(i - 1) / 2]] > yhi[v]) {
      heap[i] = heap[(i - 1) / 2];
      i = (i - 1) / 2;
    }
    heap[i] = v;
  }
  int32_t heap_pop(int32_t* size) {
    int32_t top = heap[0], last = heap[--*size], i = 0;
    for (;;) {
      int32_t c = 2 * i + 1;
      if (c >= *size) break;
      if (c + 1 < *size && yhi[heap[c + 1]] < yhi[heap[c]]) c++;
      if (yhi[heap[c]] >= yhi[last]) break;
      heap[i] = heap[c];
      i = c;
    }
    heap[i] = last;
    return top;
  }

  // The sweep over take[0..k) in direction s: the extreme value of the
  // expression (from the constant c) in *e, the blocks (their number in
  // *nblocks). False when the variables cannot take different values.
  bool sweep(int32_t k, int s, int32_t kind, fd_xint c, const value_gaps& gaps, fd_xint* e, int32_t* nblocks) {
    for (int32_t i = 0; i < k; i++) {
      dvar* x = &b->d[take[i]];
      int64_t lo = fd_small_value(x->min), hi = fd_small_value(x->max);
      ylo[i] = s > 0 ? lo : -hi;
      yhi[i] = s > 0 ? hi : -lo;
      sorted[i] = i;
    }
    std::sort(sorted, sorted + k, [this](int32_t a, int32_t z) { return ylo[a] < ylo[z]; });
    int32_t size = 0, next = 0, nb = 0;
    int64_t y = ylo[sorted[0]] - 1;
    fd_xint acc = c;
    for (int32_t p = 0; p < k; p++) {
      bool opening = size == 0;
      y = gaps.next_free(opening ? std::max(y + 1, ylo[sorted[next]]) : y + 1);
      while (next < k && ylo[sorted[next]] <= y) heap_push(&size, sorted[next++]);
      int32_t v = heap_pop(&size);
      if (yhi[v] < y) return false;
      assigned[p] = v;
      acc = fold(kind, acc, s * y);
      if (opening) blocks[nb++] = sweep_block{p, p, y, y};
      blocks[nb - 1].last = p;
      blocks[nb - 1].hi = y;
    }
    *e = acc;
    *nblocks = nb;
    return true;
  }

  // The cap, in direction s, of a variable of a block whose last value is
  // last (in y) when the expression's extreme is e and the result's bound
  // on that side is t: the largest y the variable may take.
  static fd_xint cap(int32_t kind, int s, fd_xint t, fd_xint e, int64_t last) {
    fd_xint lx = s * static_cast<fd_xint>(last), dx;
    if (kind == SUM) {
      dx = t - e + lx;
    } else if (kind == SQUARES) {
      fd_xint r = t - e + lx * lx;
      if (s > 0 && r < 0) return s * lx;  // cannot happen once e is within t
      dx = isqrt(r, s < 0);
    } else {
      dx = s > 0 ? fd_xint_floor_div(t * lx, e) : fd_xint_ceil_div(t * lx, e);
    }
    return s * dx;
  }

  // Narrows the item's variables from the sweep's blocks; false on failure.
  bool narrow_blocks(int32_t kind, int s, fd_xint t, fd_xint e, int32_t nb, const value_gaps& gaps) {
    int32_t walk = nb - 1;
    for (int32_t k = nb - 1; k >= 0; k--) {
      fd_xint dy = cap(kind, s, t, e, blocks[k].hi);
      if (dy > FD_SMALL_MAX) continue;
      if (dy < FD_SMALL_MIN) return false;  // below every value
      auto d = static_cast<int64_t>(dy);
      d = gaps.prev_free(d);
      // A value inside a later block pushes that block past its end: the
      // cap stops below it (and below blocks touching it from below).
      while (walk > k && blocks[walk].lo > d) walk--;
      while (walk > k && d <= blocks[walk].hi) {
        d = gaps.prev_free(blocks[walk].lo - 1);
        walk--;
      }
      for (int32_t p = blocks[k].first; p <= blocks[k].last; p++) {
        dvar* x = &b->d[take[assigned[p]]];
        int r = s > 0 ? dvar_fix_interval(env, x, FD_INF, fd_make_small(std::max(d, FD_SMALL_MIN)))
                      : dvar_fix_interval(env, x, fd_make_small(std::min(-d, FD_SMALL_MAX)), FD_SUP);
        if (r < 0) return false;
        changed |= r > 0;
      }
    }
    return true;
  }

  // One item: -1 failure, else 0 (*open when it has an unfixed variable
  // it could not reason about).
  int item(int32_t i, bool* open) {
    int32_t kind = b->kind[i];
    dvar* r = &b->d[b->n + i];
    fd_xint c = kind == PRODUCT ? 1 : 0, all = c;
    int32_t k = 0;
    bool all_fixed = true, finite = true;
    for (int32_t q = b->start[i]; q < b->start[i + 1]; q++) {
      dvar* x = &b->d[b->pos[q]];
      if (dvar_is_fixed(x)) {
        all = fold(kind, all, fd_small_value(x->min));
        if (b->exclude) {
          c = all;
          continue;
        }
      } else {
        all_fixed = false;
        finite &= fd_is_small(x->min) && fd_is_small(x->max);
      }
      take[k++] = b->pos[q];
    }
    if (all_fixed || (kind == PRODUCT && b->exclude && c == 0)) {
      fd_xint v = all_fixed ? all : 0;
      if (clamped(v)) return -1;
      int rr = dvar_fix_interval(env, r, fd_make_small(static_cast<int64_t>(v)), fd_make_small(static_cast<int64_t>(v)));
      if (rr < 0) return -1;
      changed |= rr > 0;
      if (all_fixed && b->exclude) fd_bind(env, fd_ref_cell(done_var(b, i)), FD_NIL);
      return 0;
    }
    bool sound = finite;
    for (int32_t j = 0; j < k && sound; j++) {
      dvar* x = &b->d[take[j]];
      if (kind == SQUARES) sound = fd_small_value(x->min) >= 0;
      if (kind == PRODUCT) sound = fd_small_value(x->min) >= 1;
    }
    if (kind == PRODUCT) sound = sound && c > 0;
    if (!sound) {
      *open = true;
      return 0;
    }
    fd_xint extreme[2];
    for (int s : {1, -1}) {
      const value_gaps& gaps = s > 0 ? up : down;
      fd_xint e;
      int32_t nb;
      if (!sweep(k, s, kind, c, gaps, &e, &nb)) return -1;
      extreme[s > 0 ? 0 : 1] = e;
      lv_term bound = s > 0 ? r->max : r->min;
      if (!fd_is_small(bound)) continue;
      fd_xint t = fd_small_value(bound);
      if (s > 0 ? e > t : e < t) return -1;
      if (!clamped(e) && !narrow_blocks(kind, s, t, e, nb, gaps)) return -1;
    }
    int rr = dvar_fix_interval(env, r, fd_xint_bound(extreme[0]), fd_xint_bound(extreme[1]));
    if (rr < 0) return -1;
    changed |= rr > 0;
    return 0;
  }
};

}  // namespace

int bc_alldiff_lia(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  lia_block* b;
  int32_t live;
  if (fd_is_ref(handle)) {
    if (!state_well_formed(state)) {
      fd_raise_system_error(env, "bc_alldiff_lia: malformed state");
      return 0;
    }
    int64_t n = fd_proper_length(fd_arg(state, 1)), m = fd_proper_length(fd_arg(state, 4)), positions = 0;
    if (n == 0 && m == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    for (lv_term items = fd_deref(fd_arg(state, 4)); fd_is_list(items); items = fd_deref(fd_list_cells(items)[1])) {
      item_term it{};
      item_of(fd_list_cells(items)[0], &it);
      positions += fd_proper_length(it.positions);
    }
    b = block_create(env, new_state, n, m, positions);
    live = b->n;
    for (int32_t i = 0; i < live; i++) dvar_refresh(env, &b->d[i]);
  } else {
    b = static_cast<lia_block*>(fd_handle_pointer(handle));
    live = b->n - static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 2))));
    for (int32_t p = 0; p < live; p++) dvar_refresh(env, &b->d[b->order[p]]);
  }
  for (int32_t i = 0; i < b->m; i++) dvar_refresh(env, &b->d[b->n + i]);
  lia_run run{};
  run.env = env;
  run.b = b;
  run.init();
  bool failed = false, open = false;
  // The bounds pass and the items until nothing moves.
  for (bool again = true; again && !failed;) {
    int pass = fd_bounds_alldiff_pass(env, b->d, b->order, live);
    if (pass < 0) {
      failed = true;
      break;
    }
    run.changed = false;
    open = false;
    run.gather_gaps(live);
    for (int32_t i = 0; i < b->m && !failed; i++)
      if (fd_is_ref(done_var(b, i))) failed = run.item(i, &open) < 0;
    again = pass == 1 || run.changed;
  }
  run.done();
  if (failed) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  dvar_export_changed(env, b->d + b->n, nullptr, b->m, actions);
  dvar_export_changed(env, b->d, b->order, live, actions);
  bool all_fixed = true;
  for (int32_t i = 0; i < b->m; i++) all_fixed &= dvar_is_fixed(&b->d[b->n + i]);
  int32_t keep = fd_order_keep_in_range(b->order, b->d, live);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[2] = fd_make_small(b->n - keep);
  // Entailed once at most one variable is left to differ and every item is
  // decided: results fixed, no item waiting with an unfixed variable.
  bool entailed = keep < 2 && all_fixed && !open;
  return fd_propagator_exit(env, new_state, actions, goal, entailed ? 3 : 2, 0);
}
