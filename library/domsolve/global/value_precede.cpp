// value_precede_chain: over distinct values V1..Vm and variables X0..Xn-1,
// for every k >= 2, a variable that takes Vk has an earlier one that takes
// Vk-1.
//
// State: s(Values, Items, SetAside, Height, Handle, Stamp). The block keeps
// two tables: alpha[k], the first position able to take Vk (for the open
// values V1..VL, those that can still appear), and beta[k], the last
// position by which Vk must have appeared (n while nothing needs it). The
// first call builds them:
// - forward: the value that can come next first appears at the first
//   position able to take it, and no later value can appear at or before
//   that position;
// - backward: a variable whose values are all chain values, the least
//   being Vf, needs Vf at or before its position; walking back, the last
//   position able to take a needed value is where it must appear at the
//   latest, and the value before it is needed strictly earlier. A value
//   whose first and last positions meet is fixed there; a needed value
//   with no position left fails.
// Afterwards a daemon on every variable marks the values whose entries the
// change touches (a first position that lost its value, a last position
// that lost it, a variable that now needs a value later than its entry
// says), and the propagator repairs the tables from those values only.
// Every change of a table entry during a repair goes on an undo stack of
// the block, whose height the state keeps (Height): the daemon first pops
// the entries above the height of the state in force, which restores the
// tables after backtracking. SetAside counts the fixed variables moved
// behind the active ones in the block's variable order.
#include <algorithm>

#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

enum : uint8_t { FORWARD = 1, BACKWARD = 2 };

// The largest suffix table kept, in values (m (m + 1) / 2 of them).
constexpr int64_t SUFFIX_TABLE_WORDS = int64_t{1} << 20;

struct precede_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int64_t stamp;  // the stamp of the state last seen
  int32_t m, n;
  int32_t size;     // entries of each table: max(m, n) + 2
  int64_t* value;   // value[1..m], chain order
  int64_t* sorted;  // the values ascending
  int32_t* index;   // index[s]: the chain index of sorted[s]
  // The suffix table: row i (0 <= i < m) lists V[i+1] .. V[m] ascending,
  // m - i values from suffix[i]; none when the table would be too large,
  // and then the rows are filtered from sorted on demand.
  int64_t** suffix;
  int32_t* order;   // the variables, the active ones first
  // One slot space for the undo stack: alpha, beta, the value whose first
  // position is j, the value whose last position is j, then L.
  int32_t* slots;
  int32_t *alpha, *beta, *first_at, *last_at, *open;
  uint8_t* flags;   // per value index: FORWARD, BACKWARD repairs wanted
  int32_t* undo;    // pairs (slot, old value)
  int64_t undo_count, undo_cap;  // in pairs
  dvar* x;
};

void precede_destroy(void* p) {
  auto* b = static_cast<precede_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b->undo);
  fd_free(b->env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

bool precede_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 6) return false;
  if (!fd_small_list_well_formed(fd_arg(state, 1)) || !fd_pair_list_well_formed(fd_arg(state, 2))) return false;
  // The values distinct.
  int64_t m = fd_proper_length(fd_arg(state, 1));
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    m--;
    for (lv_term r = fd_deref(fd_list_cells(l)[1]); fd_is_list(r); r = fd_deref(fd_list_cells(r)[1]))
      if (fd_deref(fd_list_cells(r)[0]) == fd_deref(fd_list_cells(l)[0])) return false;
  }
  return m == 0;
}

// A table entry set, its old value kept on the undo stack when undo is set.
void set_slot(precede_block* b, int32_t* slot, int32_t v, bool undo) {
  if (*slot == v) return;
  if (undo) {
    if (b->undo_count == b->undo_cap) {
      b->undo_cap *= 2;
      b->undo = static_cast<int32_t*>(fd_realloc(b->env, b->undo, static_cast<size_t>(b->undo_cap) * 2 * sizeof(int32_t)));
    }
    b->undo[2 * b->undo_count] = static_cast<int32_t>(slot - b->slots);
    b->undo[2 * b->undo_count + 1] = *slot;
    b->undo_count++;
  }
  *slot = v;
}
void set_first(precede_block* b, int32_t k, int32_t j, bool undo) {
  set_slot(b, &b->alpha[k], j, undo);
  set_slot(b, &b->first_at[j], k, undo);
}
void set_last(precede_block* b, int32_t k, int32_t j, bool undo) {
  set_slot(b, &b->beta[k], j, undo);
  set_slot(b, &b->last_at[j], k, undo);
}
// Pops the undo stack down to height (in pairs).
void undo_to(precede_block* b, int64_t height) {
  for (; b->undo_count > height && b->undo_count > 0; b->undo_count--)
    b->slots[b->undo[2 * b->undo_count - 2]] = b->undo[2 * b->undo_count - 1];
}

int64_t precede_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator);

precede_block* precede_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t m = fd_proper_length(fd_arg(state, 1)), n = fd_proper_length(fd_arg(state, 2));
  int64_t t = std::max(m, n) + 2;
  bool table = m * (m + 1) / 2 <= SUFFIX_TABLE_WORDS;
  size_t size = sizeof(precede_block) + static_cast<size_t>(n) * sizeof(dvar) +
                (table ? static_cast<size_t>(m) * sizeof(int64_t*) + static_cast<size_t>(m * (m + 1) / 2) * sizeof(int64_t)
                       : 0) +
                static_cast<size_t>(m + 1) * (2 * sizeof(int64_t) + sizeof(int32_t)) +
                static_cast<size_t>(n) * sizeof(int32_t) + static_cast<size_t>(4 * t + 1) * sizeof(int32_t) +
                static_cast<size_t>(t);
  auto* b = static_cast<precede_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = precede_block{};
  b->destroy = precede_destroy;
  b->daemon = precede_daemon;
  b->env = env;
  b->m = static_cast<int32_t>(m);
  b->n = static_cast<int32_t>(n);
  b->size = static_cast<int32_t>(t);
  b->stamp = -1;
  b->x = reinterpret_cast<dvar*>(b + 1);
  b->value = reinterpret_cast<int64_t*>(b->x + n);
  b->sorted = b->value + m + 1;
  int64_t* rest = b->sorted + m + 1;
  if (table) {
    b->suffix = reinterpret_cast<int64_t**>(rest);
    rest += m;
  }
  b->index = reinterpret_cast<int32_t*>(rest + (table ? m * (m + 1) / 2 : 0));
  b->order = b->index + m + 1;
  b->slots = b->order + n;
  b->alpha = b->slots;
  b->beta = b->alpha + t;
  b->first_at = b->beta + t;
  b->last_at = b->first_at + t;
  b->open = b->last_at + t;
  b->flags = reinterpret_cast<uint8_t*>(b->open + 1);
  for (int32_t i = 0; i < t; i++) {
    b->alpha[i] = 0;
    b->beta[i] = b->n;
    b->first_at[i] = 0;
    b->last_at[i] = b->n;
    b->flags[i] = 0;
  }
  *b->open = 0;
  for (int32_t j = 0; j < n; j++) b->order[j] = j;
  b->undo_cap = 16;
  b->undo = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(b->undo_cap) * 2 * sizeof(int32_t)));
  state = fd_deref(fd_termref(env, new_state));
  int32_t k = 1;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++)
    b->value[k] = fd_small_value(fd_deref(fd_list_cells(l)[0]));
  // Insertion by chain index into ascending order (chains are short).
  for (k = 1; k <= m; k++) {
    int32_t s = k - 1;
    while (s > 0 && b->sorted[s - 1] > b->value[k]) {
      b->sorted[s] = b->sorted[s - 1];
      b->index[s] = b->index[s - 1];
      s--;
    }
    b->sorted[s] = b->value[k];
    b->index[s] = k;
  }
  if (table) {
    // Row i: the sorted values whose chain index lies above i.
    for (int32_t i = 0; i < m; i++) {
      b->suffix[i] = rest;
      for (int32_t s = 0; s < m; s++)
        if (b->index[s] > i) *rest++ = b->sorted[s];
    }
  }
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 2), &b->refs[0], b->x);
  fd_struct_cells(state)[2] = FD_NIL;
  lv_term dom = fd_functor(FD_ATOM_DOM, 1);
  for (int32_t j = 0; j < n; j++) dvar_attach_daemon(env, &b->x[j], b, goal, dom, 0);
  return b;
}

// The least chain index among X's values when every value of X is a chain
// value, else 0.
int32_t first_index(const precede_block* b, const dvar* x) {
  if (b->m == 0 || !fd_is_small(x->min) || !fd_is_small(x->max)) return 0;
  if (fd_small_value(x->min) < b->sorted[0] || fd_small_value(x->max) > b->sorted[b->m - 1]) return 0;
  if (dvar_size(x) > b->m) return 0;
  int32_t least = b->m + 1;
  dvar_iter it;
  dvar_iter_init(x, &it);
  while (!dvar_iter_done(&it)) {
    int64_t v = dvar_iter_next(&it);
    const int64_t* at = std::lower_bound(b->sorted, b->sorted + b->m, v);
    if (at == b->sorted + b->m || *at != v) return 0;
    least = std::min(least, b->index[at - b->sorted]);
  }
  return least;
}

bool can_take(const precede_block* b, const dvar* x, int32_t k) {
  return k >= 1 && k <= b->m && dvar_contains(x, fd_make_small(b->value[k])) != 0;
}

// The values after Vi removed from x in one pruning by the set of row i of
// the suffix table: false on failure.
bool suffix_prune(lv_foreign_env* env, precede_block* b, dvar* x, int32_t i) {
  i = std::max(i, 0);
  if (i >= b->m || !dvar_intersects_interval(env, x, fd_make_small(b->sorted[0]), fd_make_small(b->sorted[b->m - 1])))
    return true;
  fdset_builder set;
  fdset_builder_init(&set);
  if (b->suffix != nullptr) {
    const int64_t* row = b->suffix[i];
    for (int32_t s = 0; s < b->m - i; s++) fdset_builder_add_value(env, &set, fd_make_small(row[s]));
  } else {
    for (int32_t s = 0; s < b->m; s++)
      if (b->index[s] > i) fdset_builder_add_value(env, &set, fd_make_small(b->sorted[s]));
  }
  return dvar_prune_set(env, x, set.head) >= 0;
}

bool fix_to(lv_foreign_env* env, precede_block* b, dvar* x, int32_t k) {
  return dvar_fix_value(env, x, fd_make_small(b->value[k])) >= 0;
}

// The forward pass of the first call: first positions, the later values
// removed up to them, L.
bool forward_build(lv_foreign_env* env, precede_block* b) {
  int32_t i = 1;
  for (int32_t j = 0; j < b->n; j++) {
    dvar* x = &b->x[j];
    if (!suffix_prune(env, b, x, i)) return false;
    if (i <= b->m && can_take(b, x, i)) set_first(b, i++, j, false);
  }
  *b->open = i - 1;
  return true;
}

// The backward pass of the first call: last positions, fixing where they
// meet the first; false when a needed value has no position left.
bool backward_build(lv_foreign_env* env, precede_block* b) {
  int32_t c = 0;
  for (int32_t j = b->n - 1; j >= 0; j--) {
    dvar* x = &b->x[j];
    c = std::max(c, first_index(b, x));
    if (c < 1 || !can_take(b, x, c)) continue;
    set_last(b, c, j, false);
    if (c <= *b->open && j == b->alpha[c] && !fix_to(env, b, x, c)) return false;
    c--;
  }
  return c < 1;
}

// Vk lost its first position, or the value before it moved past it: the
// first positions found again from there, the later values removed on the
// way; false when Vk finds no position by its last one.
bool forward_repair(lv_foreign_env* env, precede_block* b, int32_t k) {
  if (k > *b->open) return true;
  int32_t j = b->alpha[k];
  if (k > 1) j = std::max(j, b->alpha[k - 1] + 1);
  for (; j < b->n; j++) {
    dvar* x = &b->x[j];
    if (j > b->beta[k]) return false;
    if (!suffix_prune(env, b, x, k)) return false;
    if (!can_take(b, x, k)) continue;
    set_first(b, k, j, true);
    if (j == b->beta[k] && !fix_to(env, b, x, k)) return false;
    // The next value's first position holds while it lies beyond this one.
    if (k == *b->open || b->alpha[k + 1] > j) return true;
    k++;
  }
  // Vk cannot appear: neither can the values after it (the walk removed
  // them from every position it passed).
  if (b->beta[k] < b->n) return false;
  set_slot(b, b->open, k - 1, true);
  return true;
}

// Vk needed at or before position j (the daemon found its last position
// gone, or a variable there needing it): last positions found again from
// there down, until an older last position holds.
bool backward_repair(lv_foreign_env* env, precede_block* b, int32_t k, int32_t j) {
  bool first = true;
  for (; j >= 0 && k >= 1; j--) {
    dvar* x = &b->x[j];
    if (!first && j > b->beta[k]) return true;
    if (!can_take(b, x, k)) {
      first = false;
      continue;
    }
    if (!first && j == b->beta[k]) return true;
    first = false;
    set_last(b, k, j, true);
    if (k <= *b->open && j == b->alpha[k] && !fix_to(env, b, x, k)) return false;
    k--;
  }
  return k < 1;
}

// The repairs the daemons asked for: forward ones first (ascending), then
// backward ones (descending).
bool repair(lv_foreign_env* env, precede_block* b) {
  int32_t top = std::min(b->m, b->size - 2);
  for (int32_t k = 1; k <= top; k++)
    if ((b->flags[k] & FORWARD) && !forward_repair(env, b, k)) return false;
  for (int32_t k = top; k >= 1; k--)
    if ((b->flags[k] & BACKWARD) && !backward_repair(env, b, k, b->beta[k] < b->n ? b->beta[k] : b->n - 1)) return false;
  return true;
}

// The tables made again from the domains, every change undoable (a call
// that cannot trust the daemons' marks).
bool rebuild(lv_foreign_env* env, precede_block* b) {
  for (int32_t k = 0; k < b->size; k++) {
    set_slot(b, &b->alpha[k], 0, true);
    set_slot(b, &b->beta[k], b->n, true);
    set_slot(b, &b->first_at[k], 0, true);
    set_slot(b, &b->last_at[k], b->n, true);
  }
  int32_t i = 1;
  for (int32_t j = 0; j < b->n; j++) {
    dvar* x = &b->x[j];
    if (!suffix_prune(env, b, x, i)) return false;
    if (i <= b->m && can_take(b, x, i)) set_first(b, i++, j, true);
  }
  set_slot(b, b->open, i - 1, true);
  int32_t c = 0;
  for (int32_t j = b->n - 1; j >= 0; j--) {
    dvar* x = &b->x[j];
    c = std::max(c, first_index(b, x));
    if (c < 1 || !can_take(b, x, c)) continue;
    set_last(b, c, j, true);
    if (c <= *b->open && j == b->alpha[c] && !fix_to(env, b, x, c)) return false;
    c--;
  }
  return c < 1;
}

// A variable's domain changed: the undo stack popped to the state in
// force, then the values whose entries the change touches marked.
int64_t precede_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<precede_block*>(p);
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  undo_to(b, fd_small_value(fd_deref(fd_arg(state, 4))));
  if (state_stamp(state) != b->stamp) {
    for (int32_t k = 0; k < b->size; k++) b->flags[k] = 0;
  }
  auto c = static_cast<int32_t>(fd_pair_index(b->refs, cell));
  dvar* x = &b->x[c];
  dvar_refresh(env, x);
  int64_t answer = 2;
  // c is the first position of its value p, which it lost.
  int32_t p_ = b->first_at[c];
  if (p_ >= 1 && p_ <= *b->open && b->alpha[p_] == c && !can_take(b, x, p_)) {
    b->flags[p_] |= FORWARD;
    answer = 1;
  }
  // c is the last position of its value q, which it lost.
  int32_t q = b->last_at[c];
  if (q >= 1 && q < b->size && b->beta[q] == c && !can_take(b, x, q)) {
    b->flags[q] |= BACKWARD;
    answer = 1;
  }
  // c now needs a value by its position that no entry asks for yet.
  int32_t f = first_index(b, x);
  if (f >= 1 && f < b->size && c < b->beta[f]) {
    b->flags[f] |= BACKWARD;
    set_last(b, f, c, true);
    answer = 1;
  }
  int copied;
  lv_term current = fd_mutable_copy(env, propagator, &copied, 0);
  fd_struct_cells(current)[4] = fd_make_small(b->undo_count);
  b->stamp = state_stamp(current);
  return dvar_is_fixed(x) ? 1 : answer;
}

}  // namespace

int value_precede_chain(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  precede_block* b;
  bool first_call = fd_is_ref(handle);
  if (first_call) {
    if (!precede_state_well_formed(state)) {
      fd_raise_system_error(env, "value_precede_chain: malformed state");
      return 0;
    }
    b = precede_create(env, new_state, goal);
  } else {
    b = static_cast<precede_block*>(fd_handle_pointer(handle));
  }
  state = fd_deref(fd_termref(env, new_state));
  int32_t active = b->n - static_cast<int32_t>(std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 3))), 0, b->n));
  for (int32_t p = 0; p < active; p++) dvar_refresh(env, &b->x[b->order[p]]);
  bool ok;
  if (first_call) {
    ok = forward_build(env, b) && backward_build(env, b);
  } else {
    undo_to(b, fd_small_value(fd_deref(fd_arg(state, 4))));
    // Marks made in another state than this one cannot be trusted.
    ok = state_stamp(state) - 1 == b->stamp ? repair(env, b) : rebuild(env, b);
  }
  for (int32_t k = 0; k < b->size; k++) b->flags[k] = 0;
  int status = 4;
  if (ok) {
    dvar_export_changed(env, b->x, b->order, active, actions);
    status = 3;
    for (int32_t k = 1; k < *b->open; k++)
      if (b->alpha[k] != b->beta[k]) status = 2;
    if (status == 2) {
      // The fixed variables behind the others, in their order.
      int32_t kept = 0;
      for (int32_t p = 0; p < active; p++)
        if (!dvar_is_fixed(&b->x[b->order[p]])) std::swap(b->order[kept++], b->order[p]);
      if (kept == 0) status = 3;
      lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
      cells[3] = fd_make_small(b->n - kept);
      cells[4] = fd_make_small(b->undo_count);
    }
  }
  b->stamp = state_stamp(fd_deref(fd_termref(env, new_state)));
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
