// bool_channel: an integer variable X channelled with Booleans B1..Bn, item
// j standing for the value c_j = A + j - 1 under one relation:
//
//   code 0  Bj = 1 exactly when X =< c_j     code 3  ... when X =\= c_j
//   code 1  ... when X >= c_j                code 4  ... when X < c_j
//   code 2  ... when X = c_j                 code 5  ... when X > c_j
//
// A polarity 1 negates its Boolean. State:
//   s(Items, Polarities, XPair, Code, A, Low, High, Handle, Stamp)
// For the bounds relations (0, 1, 4, 5) an item is "on" when X >= A + j - b
// (b from the code's row below), so the items that are on form a prefix and
// the undecided ones the window [Low, High) of item numbers, written back
// after every call: the items outside it are fixed in the state in force.
// For the domain relations (2, 3) an item is "on" when X = c_j, and Low
// holds the set of item values X still had at the end of the last call (an
// integer when posted): every item whose value is outside it is off, so a
// call switches off just the items whose values left X since.
//
// The propagator puts daemons on X and every Boolean. For the domain
// relations the daemons move the Booleans that changed into a pending zone
// at the end of the item order, which the next call reads instead of every
// item; the zone is trusted only while the state's stamp is the one the
// block recorded last (after backtracking it is emptied, and a call that
// finds another stamp reads every item).
#include <algorithm>

#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

// Per code: whether a Boolean at value a (xor its polarity) is on, and the
// shift b of the bounds relations' threshold.
struct relation_row {
  int a, b;
  bool bounds;
};
constexpr relation_row relations[6] = {{0, 0, true}, {1, 1, true}, {0, 0, false},
                                       {1, 0, false}, {0, 1, true}, {1, 0, true}};

struct channel_block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;  // pair 0 X, pair j Bj
  int32_t n, code;
  int64_t stamp;    // the stamp of the state last seen
  int32_t pending;  // order[pending..n] changed since the last call
  int64_t a;        // the value of item 1
  dvar x;
  dvar_bounds* items;  // items[1..n]
  int32_t* order;      // order[1..n]: item numbers, the pending zone last
  int32_t* position;   // position[j]: where item j is in order
  uint8_t* polarity;   // polarity[1..n]
};

void channel_destroy(void* p) {
  auto* b = static_cast<channel_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

// A Boolean or X changed. The bounds relations always wake; the domain
// relations first note a changed Boolean as pending.
int64_t channel_daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<channel_block*>(p);
  if (relations[b->code].bounds) return 1;
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  if (state_stamp(state) != b->stamp) b->pending = b->n + 1;
  if (state_stamp(state) != b->stamp || b->pending > b->n) {
    int copied;
    b->stamp = state_stamp(fd_mutable_copy(env, propagator, &copied, 0));
  }
  auto j = static_cast<int32_t>(fd_pair_index(b->refs, cell));
  if (j == 0 || b->position[j] >= b->pending) return 1;
  // Into the pending zone: swapped with the entry just before it.
  int32_t at = b->position[j], to = --b->pending, other = b->order[to];
  b->order[to] = j;
  b->position[j] = to;
  b->order[at] = other;
  b->position[other] = at;
  return 1;
}

bool channel_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 9) return false;
  lv_term items = fd_arg(state, 1), pols = fd_arg(state, 2);
  if (!fd_pair_list_well_formed(items) || !fd_small_list_well_formed(pols)) return false;
  if (fd_proper_length(items) != fd_proper_length(pols) || !fd_is_pair(fd_arg(state, 3))) return false;
  for (lv_term l = fd_deref(pols); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    int64_t p = fd_small_value(fd_deref(fd_list_cells(l)[0]));
    if (p != 0 && p != 1) return false;
  }
  for (unsigned k = 4; k <= 7; k++)
    if (!fd_is_small(fd_deref(fd_arg(state, k)))) return false;
  // Every item value c_j must be a small integer.
  int64_t a = fd_small_value(fd_deref(fd_arg(state, 5)));
  return fd_fits_small(a + fd_proper_length(items));
}

channel_block* channel_create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t n = fd_proper_length(fd_arg(state, 1));
  size_t size = sizeof(channel_block) + static_cast<size_t>(n + 1) * (sizeof(dvar_bounds) + 2 * sizeof(int32_t) + 1);
  auto* b = static_cast<channel_block*>(fd_new_handle_block(env, size, fd_arg(state, 8), 0));
  *b = channel_block{};
  b->destroy = channel_destroy;
  b->daemon = channel_daemon;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  state = fd_deref(fd_termref(env, new_state));
  b->code = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 4))));
  b->a = fd_small_value(fd_deref(fd_arg(state, 5)));
  b->stamp = -1;
  b->pending = 1;  // every item is read by the first call
  b->items = reinterpret_cast<dvar_bounds*>(b + 1);
  b->order = reinterpret_cast<int32_t*>(b->items + n + 1);
  b->position = b->order + n + 1;
  b->polarity = reinterpret_cast<uint8_t*>(b->position + n + 1);
  for (int32_t j = 0; j <= n; j++) b->order[j] = b->position[j] = j;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n + 2));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_take(env, fd_arg(state, 3), &b->refs[0], &b->x);
  int64_t j = 1;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++)
    fd_pair_take_bounds(env, fd_list_cells(l)[0], &b->refs[2 * j], &b->items[j]);
  j = 1;
  for (lv_term l = fd_deref(fd_arg(state, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++)
    b->polarity[j] = static_cast<uint8_t>(fd_small_value(fd_deref(fd_list_cells(l)[0])));
  lv_term* cells = fd_struct_cells(state);
  cells[1] = FD_NIL;
  cells[2] = FD_NIL;
  const relation_row& rel = relations[b->code];
  lv_term event = rel.bounds ? fd_state(env)->functors[FD_F_MINMAX_1] : fd_functor(FD_ATOM_DOM, 1);
  dvar_attach_daemon(env, &b->x, b, goal, event, 0);
  for (j = 1; j <= n; j++) dvar_attach_daemon_bounds(env, &b->items[j], b, goal, event, 0);
  return b;
}

// The value of a fixed Boolean, -1 while it is open.
int64_t value_of(const dvar_bounds* d) { return d->min == d->max ? fd_small_value(d->min) : -1; }

// Item j fixed to the value meaning on (or off): false when it cannot be.
// The record is read again first: only the pending items were read by this
// call, and a record read in a branch since backtracked over is stale.
bool switch_item(lv_foreign_env* env, channel_block* b, int64_t j, int on_value, lv_term_ref actions) {
  fd_bounds_refresh(&b->items[j]);
  int64_t v = value_of(&b->items[j]);
  if (v >= 0) return v == on_value;
  return dvar_fix_value_and_export(env, &b->items[j], on_value, actions, 0) != 0;
}

// The bounds relations over the window [*low, *high); status.
int bounds_run(lv_foreign_env* env, channel_block* b, int64_t* low, int64_t* high, lv_term_ref actions) {
  const relation_row& rel = relations[b->code];
  // Item j is on exactly when X >= threshold(j).
  auto threshold = [b, &rel](int64_t j) { return b->a + j - rel.b; };
  int64_t lo = FD_KEY_INF, hi = FD_KEY_SUP;
  for (int64_t j = *low; j < *high; j++) {
    fd_bounds_refresh(&b->items[j]);
    int64_t v = value_of(&b->items[j]);
    if (v < 0) continue;
    if (v == (rel.a ^ b->polarity[j])) lo = std::max(lo, threshold(j));
    else hi = std::min(hi, threshold(j) - 1);
  }
  if (dvar_fix_interval(env, &b->x, fd_key_bound(lo), fd_key_bound(hi)) < 0) return 4;
  dvar* x = &b->x;
  fd_export_records(env, &x, 1, actions);
  int64_t xmin = fd_bound_key(b->x.min), xmax = fd_bound_key(b->x.max);
  // On up to (X.min - A + b), off from (X.max - A + b + 1) on.
  int64_t on_below = xmin <= FD_KEY_INF ? *low : std::clamp(xmin - b->a + rel.b + 1, *low, *high);
  int64_t off_from = xmax >= FD_KEY_SUP ? *high : std::clamp(xmax - b->a + rel.b + 1, on_below, *high);
  for (int64_t j = *low; j < on_below; j++)
    if (!switch_item(env, b, j, rel.a ^ b->polarity[j], actions)) return 4;
  for (int64_t j = off_from; j < *high; j++)
    if (!switch_item(env, b, j, 1 ^ rel.a ^ b->polarity[j], actions)) return 4;
  *low = on_below;
  *high = off_from;
  return *low < *high ? 2 : 3;
}

// The set of item values X had at the end of the last call: argument 6 of
// the state, or every item value at the first call (or when argument 6 is
// not a set, which only costs reading every item).
fdset last_item_values(lv_foreign_env* env, channel_block* b, lv_term state) {
  lv_term old = fd_deref(fd_arg(state, 6));
  bool plain = true;
  if (!fd_is_small(old) && fdset_check(old, &plain) == FDSET_FINITE && plain) return old;
  return fdset_interval(env, fd_make_small(b->a), fd_make_small(b->a + b->n - 1));
}

// The domain relations; status. *values receives the set of item values
// left in X (not on a status other than 2).
int domain_run(lv_foreign_env* env, channel_block* b, lv_term state, lv_term_ref actions, fdset* values) {
  const relation_row& rel = relations[b->code];
  for (int32_t p = b->pending; p <= b->n; p++) {
    int32_t j = b->order[p];
    fd_bounds_refresh(&b->items[j]);
    int64_t v = value_of(&b->items[j]);
    if (v < 0) continue;
    lv_term c = fd_make_small(b->a + j - 1);
    int r = v == (1 ^ rel.a ^ b->polarity[j]) ? dvar_fix_value(env, &b->x, c) : dvar_prune_value(env, &b->x, c);
    if (r < 0) return 4;
  }
  b->pending = b->n + 1;
  dvar* x = &b->x;
  bool fixed = dvar_is_fixed(x);
  lv_term first = fd_make_small(b->a), last = fd_make_small(b->a + b->n - 1);
  // The item X is fixed at (0 for none), and the item values that left X.
  int64_t on = fixed && fd_bound_compare(x->min, first) >= 0 && fd_bound_compare(x->min, last) <= 0
                   ? fd_small_value(x->min) - b->a + 1
                   : 0;
  // Both sets kept off the heap, which the exports below may move.
  fdset now = fdset_copy_off_heap(env, fdset_restrict(env, dvar_get_set(env, x), first, last));
  fdset gone = fdset_copy_off_heap(env, fdset_subtract(env, last_item_values(env, b, state), now));
  fd_export_records(env, &x, 1, actions);
  int on_value_of_on = on ? 1 ^ rel.a ^ b->polarity[on] : 0;
  fdset_iter it;
  for (fdset_iter_init(&it, gone); !fdset_iter_done(&it);) {
    int64_t j = fd_small_value(fdset_iter_next(&it)) - b->a + 1;
    if (!switch_item(env, b, j, rel.a ^ b->polarity[j], actions)) return 4;
  }
  if (on && !switch_item(env, b, on, on_value_of_on, actions)) return 4;
  *values = now;
  return fixed ? 3 : 2;
}

}  // namespace

int bool_channel(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  channel_block* b;
  if (fd_is_ref(handle)) {
    if (!channel_state_well_formed(state)) {
      fd_raise_system_error(env, "bool_channel: malformed state");
      return 0;
    }
    int64_t code = fd_small_value(fd_deref(fd_arg(state, 4)));
    if (code < 0 || code > 5) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
    b = channel_create(env, new_state, goal);
  } else {
    b = static_cast<channel_block*>(fd_handle_pointer(handle));
  }
  dvar_refresh(env, &b->x);
  int status;
  if (relations[b->code].bounds) {
    state = fd_deref(fd_termref(env, new_state));
    int64_t low = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 6))), 1, b->n + 1);
    int64_t high = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 7))), low, b->n + 1);
    status = bounds_run(env, b, &low, &high, actions);
    if (status != 4) {
      lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
      cells[6] = fd_make_small(low);
      cells[7] = fd_make_small(high);
    }
  } else {
    // A stamp other than the one recorded: the pending zone is not this
    // state's, so every item is read.
    state = fd_deref(fd_termref(env, new_state));
    if (state_stamp(state) - 1 != b->stamp) b->pending = 1;
    fdset values = FD_NIL;
    status = domain_run(env, b, state, actions, &values);
    if (status == 2) {
      // The item values left in X, for the next call (the state is the
      // one this call updates, so storing into it needs no trailing).
      fdset copy = fdset_copy_checked(env, fdset_copy_off_heap(env, values), 0, 0);
      fd_struct_cells(fd_deref(fd_termref(env, new_state)))[6] = copy;
    }
  }
  b->stamp = state_stamp(fd_deref(fd_termref(env, new_state)));
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
