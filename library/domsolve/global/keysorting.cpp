// keysorting over M tuples of W = K + V + 1 variables: Y is X sorted by
// the lexicographic order of the first K + 1 columns, strictly increasing
// in that order (column K breaks ties); the other V columns travel with
// their tuple.
//
// State: k(Xs, Ys, M, K, V, Removed, Window, Handle, Stamp), Xs and Ys flat
// lists of M×W pairs, tuple by tuple. The tuples still in play are the
// first M - Removed of the block's active list and hold the positions
// Window .. Window + M - Removed - 1. Each tuple and position carries a
// lower and an upper row (bounds over columns 0..K, ordered
// lexicographically); every call repeats, until no variable changes: the
// chain of the positions' rows and the tuples' rows against it; the
// matchings from both ends with the positions' rows from them; the
// components and the tuples' rows within them; then the rows into the
// variables and each column's hull across every component. Settled
// positions at both ends of the window then leave it.
#include <algorithm>
#include <initializer_list>

#include "global/pairs.h"
#include "global/sort_match.h"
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

struct keysorting_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int32_t m, k, v, w;  // tuples, key columns, further columns, width
  int32_t* active;     // tuple numbers, the window's first
  int32_t* group_size; // per window position, the size of its component
  dvar* d;             // X tuples, then Y tuples, w records each
  dvar** records;      // the records a call refreshed
  sort_match rows;
};

void keysorting_destroy(void* p) {
  auto* b = static_cast<keysorting_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

bool keysorting_state_well_formed(lv_term state) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 9) return false;
  for (unsigned a = 3; a <= 7; a++)
    if (!fd_is_small(fd_deref(fd_arg(state, a)))) return false;
  int64_t m = fd_small_value(fd_deref(fd_arg(state, 3)));
  int64_t k = fd_small_value(fd_deref(fd_arg(state, 4)));
  int64_t v = fd_small_value(fd_deref(fd_arg(state, 5)));
  if (m < 0 || k < 0 || v < 0 || m > INT32_MAX / 16 || k + v + 1 > INT32_MAX / 16 || m * (k + v + 1) > INT32_MAX / 16)
    return false;
  for (unsigned a = 1; a <= 2; a++)
    if (!fd_pair_list_well_formed(fd_arg(state, a)) || fd_proper_length(fd_arg(state, a)) != m * (k + v + 1))
      return false;
  return true;
}

keysorting_block* keysorting_create(lv_foreign_env* env, lv_term_ref new_state, int64_t m, int64_t k, int64_t v) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  const int64_t w = k + v + 1, vars = 2 * m * w;
  const size_t w32 = sort_match::words32(m), w64 = sort_match::words64(m, k + 1);
  size_t size = sizeof(keysorting_block) + static_cast<size_t>(vars) * (sizeof(dvar) + sizeof(dvar*)) +
                w64 * sizeof(int64_t) + (w32 + 2 * static_cast<size_t>(m)) * sizeof(int32_t);
  auto* b = static_cast<keysorting_block*>(fd_new_handle_block(env, size, fd_arg(state, 8), 0));
  *b = keysorting_block{};
  b->destroy = keysorting_destroy;
  b->env = env;
  b->m = static_cast<int32_t>(m);
  b->k = static_cast<int32_t>(k);
  b->v = static_cast<int32_t>(v);
  b->w = static_cast<int32_t>(w);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->records = reinterpret_cast<dvar**>(b->d + vars);
  auto* keys = reinterpret_cast<int64_t*>(b->records + vars);
  auto* words = reinterpret_cast<int32_t*>(keys + w64);
  b->rows.carve(b->m, b->k + 1, words, keys);
  b->active = words + w32;
  b->group_size = b->active + m;
  for (int32_t i = 0; i < b->m; i++) b->active[i] = i;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * vars));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 1), b->refs, b->d);
  fd_pair_list_take(env, fd_arg(state, 2), &b->refs[2 * m * w], &b->d[m * w]);
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[1] = cells[2] = FD_NIL;
  return b;
}

int64_t lo_key(const dvar* d) { return fd_bound_key(d->min); }
int64_t hi_key(const dvar* d) { return fd_bound_key(d->max); }

// One call's view of the window: n tuples active[0..n-1] and the positions
// at .. at+n-1.
struct keysorting_call {
  const lv_foreign_env* env;
  keysorting_block* b;
  int32_t n, at;
  int32_t changes = 0;
  bool failed = false;
  bool numbered = false;  // every position's last column is its own number

  dvar* x(int32_t j) const { return &b->d[static_cast<int64_t>(b->active[j]) * b->w]; }
  dvar* y(int32_t p) const { return &b->d[(static_cast<int64_t>(b->m) + at + p) * b->w]; }

  // A change counted; false (and failed) when a domain became empty.
  bool note(int r) {
    if (r < 0) return !(failed = true);
    if (r > 0) changes++;
    return true;
  }
  bool narrow(dvar* d, int64_t lo, int64_t hi) { return note(dvar_fix_interval(env, d, fd_key_bound(lo), fd_key_bound(hi))); }
  void load_rows();
  bool rows_round();
  bool at_least(dvar* t, const int64_t* l);
  bool at_most(dvar* t, const int64_t* u);
  bool into_variables();
  bool placed_conflict();
  bool neighbours_conflict();
  bool fits(const dvar* t, const dvar* u) const;
  bool places_fit();
  bool positions_numbered() const;
  bool placed_pairs();
  bool placed_apart();
  void shrink_window(lv_term* cells);
};

void keysorting_call::load_rows() {
  sort_match& s = b->rows;
  s.n = n;
  for (int32_t j = 0; j < n; j++)
    for (int32_t c = 0; c <= b->k; c++) {
      s.ilo(j)[c] = lo_key(&x(j)[c]);
      s.ihi(j)[c] = hi_key(&x(j)[c]);
      s.plo(j)[c] = lo_key(&y(j)[c]);
      s.phi(j)[c] = hi_key(&y(j)[c]);
    }
}

// The row reasoning: the positions strictly increasing, every tuple
// between the rows of the positions it can reach, the matchings from both
// ends, the components and the tuples' rows within them.
bool keysorting_call::rows_round() {
  sort_match& s = b->rows;
  if (!s.chain(1)) return false;
  s.sort_items();
  for (int32_t t = 0, p = 0; t < n; t++) {
    int32_t i = s.by_lo[t];
    while (p < n && s.compare(s.phi(p), s.ilo(i)) < 0) p++;
    if (p == n || !s.raise(s.ilo(i), s.ihi(i), s.plo(p))) return false;
  }
  for (int32_t t = n - 1, p = n - 1; t >= 0; t--) {
    int32_t i = s.by_hi[t];
    while (p >= 0 && s.compare(s.plo(p), s.ihi(i)) > 0) p--;
    if (p < 0 || !s.lower(s.ilo(i), s.ihi(i), s.phi(p))) return false;
  }
  s.sort_items();
  if (!s.match_left() || !s.chain(1) || !s.match_right() || !s.chain(1)) return false;
  s.components();
  return s.items_from_components();
}

// The tuple's columns 0..K at or above the row l in the lexicographic
// order: the leading columns that can only equal l fixed, the next one
// raised to l's value there, and one above it when the columns after it
// cannot reach l's.
bool keysorting_call::at_least(dvar* t, const int64_t* l) {
  const int32_t last = b->k;
  int32_t a = -1;
  for (int32_t i = 0; i <= last; i++) {
    int64_t lo = lo_key(&t[i]), hi = hi_key(&t[i]);
    if (lo > l[i]) return true;
    if (hi < l[i] || l[i] >= FD_KEY_SUP) return !(failed = true);
    if (hi == l[i]) {
      if (!narrow(&t[i], l[i], l[i])) return false;
      continue;
    }
    if (!narrow(&t[i], l[i], FD_KEY_SUP)) return false;
    a = i;
    break;
  }
  if (a < 0) return true;
  for (int32_t i = a + 1; i <= last; i++) {
    int64_t hi = hi_key(&t[i]);
    if (hi == l[i]) continue;
    if (hi < l[i]) return narrow(&t[a], sort_key_step(l[a], 1), FD_KEY_SUP);
    break;
  }
  return true;
}

// The mirror: at or below u.
bool keysorting_call::at_most(dvar* t, const int64_t* u) {
  const int32_t last = b->k;
  int32_t a = -1;
  for (int32_t i = 0; i <= last; i++) {
    int64_t lo = lo_key(&t[i]), hi = hi_key(&t[i]);
    if (hi < u[i]) return true;
    if (lo > u[i] || u[i] <= FD_KEY_INF) return !(failed = true);
    if (lo == u[i]) {
      if (!narrow(&t[i], u[i], u[i])) return false;
      continue;
    }
    if (!narrow(&t[i], FD_KEY_INF, u[i])) return false;
    a = i;
    break;
  }
  if (a < 0) return true;
  for (int32_t i = a + 1; i <= last; i++) {
    int64_t lo = lo_key(&t[i]);
    if (lo == u[i]) continue;
    if (lo > u[i]) return narrow(&t[a], FD_KEY_INF, sort_key_step(u[a], -1));
    break;
  }
  return true;
}

// The rows into the variables, then per component and column the hull of
// the positions' values onto the tuples placed there and back.
bool keysorting_call::into_variables() {
  sort_match& s = b->rows;
  for (int32_t j = 0; j < n; j++)
    if (!at_least(x(j), s.ilo(j)) || !at_most(x(j), s.ihi(j)) || !at_least(y(j), s.plo(j)) || !at_most(y(j), s.phi(j)))
      return false;
  // The groups: the components, or all positions as one.
  const int32_t groups = s.components_found > 1 ? s.components_found : 1;
  if (groups == 1) {
    s.comp_start[0] = 0;
    s.comp_start[1] = n;
    for (int32_t p = 0; p < n; p++) s.grouped[p] = p;
  }
  for (int32_t g = 0; g < groups; g++) {
    const int32_t from = s.comp_start[g], to = s.comp_start[g + 1];
    for (int32_t q = from; q < to; q++) b->group_size[s.grouped[q]] = to - from;
    for (int32_t c = 0; c < b->w; c++) {
      int64_t ylo = FD_KEY_SUP, yhi = FD_KEY_INF, xlo = FD_KEY_SUP, xhi = FD_KEY_INF;
      for (int32_t q = from; q < to; q++) {
        const dvar *yc = &y(s.grouped[q])[c], *xc = &x(s.pos_item[s.grouped[q]])[c];
        ylo = std::min(ylo, lo_key(yc));
        yhi = std::max(yhi, hi_key(yc));
        xlo = std::min(xlo, lo_key(xc));
        xhi = std::max(xhi, hi_key(xc));
      }
      for (int32_t q = from; q < to; q++)
        if (!narrow(&x(s.pos_item[s.grouped[q]])[c], ylo, yhi) || !narrow(&y(s.grouped[q])[c], xlo, xhi)) return false;
    }
  }
  return true;
}

// With the last column fixed in every tuple and every position, at
// distinct values over the positions (as keysorting/3 with a permutation
// posts it: a tuple's place in Ys, and each position's number), each tuple
// is the tuple at the position of its value, and neighbours in Ys are in
// strict order of their keys and ties. Where records of these are kept
// equal up to a constant, the bounds reasoning alone moves them only a
// step a round towards the conflict (up to the integer limit over
// unbounded domains): a tuple's element and the one at its place that
// differ by a constant other than 0, or neighbours whose first columns
// differ by constants that put them out of order, fail.
bool keysorting_call::placed_conflict() {
  const int32_t last = b->w - 1;
  for (int32_t j = 0; j < n; j++)
    if (!dvar_is_fixed(&x(j)[last]) || !dvar_is_fixed(&y(j)[last])) return false;
  // The positions by the value of their last column.
  struct keyed {
    int64_t value;
    int32_t position;
  };
  auto* by_value = static_cast<keyed*>(fd_temp_alloc(env, static_cast<int64_t>(n) * sizeof(keyed)));
  for (int32_t p = 0; p < n; p++) by_value[p] = keyed{fd_small_value(y(p)[last].min), p};
  const auto less = [](const keyed& a, const keyed& b) { return a.value < b.value; };
  std::sort(by_value, by_value + n, less);
  for (int32_t p = 0; p + 1 < n; p++)
    if (by_value[p].value == by_value[p + 1].value) return false;
  auto* tuple_at = static_cast<int32_t*>(fd_temp_alloc(env, static_cast<int64_t>(n) * 4));
  for (int32_t p = 0; p < n; p++) tuple_at[p] = -1;
  int64_t d;
  for (int32_t j = 0; j < n; j++) {
    const keyed key{fd_small_value(x(j)[last].min), 0};
    const keyed* found = std::lower_bound(by_value, by_value + n, key, less);
    if (found == by_value + n || found->value != key.value) continue;
    const int32_t p = found->position;
    tuple_at[p] = j;
    for (int32_t c = 0; c < last; c++)
      if (sort_known_offset(&x(j)[c], &y(p)[c], &d) && d != 0) return true;
  }
  for (int32_t p = 0; p + 1 < n; p++) {
    if (tuple_at[p] < 0 || tuple_at[p + 1] < 0) continue;
    int32_t c = 0;
    for (; c <= b->k; c++) {
      const dvar* lower[2] = {&y(p)[c], &x(tuple_at[p])[c]};
      const dvar* upper[2] = {&y(p + 1)[c], &x(tuple_at[p + 1])[c]};
      bool known = false;
      for (int u = 0; u < 2 && !known; u++)
        for (int v = 0; v < 2 && !known; v++) known = sort_known_offset(lower[u], upper[v], &d);
      if (!known || d > 0) break;
      if (d < 0) return true;
    }
    if (c > b->k) return true;
  }
  return false;
}

// Neighbouring positions whose leading columns are kept equal (one
// variable in both, or two coreferenced at offset 0) are ordered by the
// columns after them. The row reasoning reads each record's own bounds:
// where the rest of the lower position's row cannot stay below the upper's,
// it pushes the upper's first column past the lower's, and the coreference
// brings the lower after it, a step a round without end over unbounded
// domains. So a leading column whose records differ by a known constant
// decides the pair (a negative one: failure), and after the equal columns
// the lower position's least row must lie strictly below the upper's
// greatest; else the positions conflict.
bool keysorting_call::neighbours_conflict() {
  int64_t d;
  for (int32_t p = 0; p + 1 < n; p++) {
    const dvar *lower = y(p), *upper = y(p + 1);
    int32_t c = 0;
    while (c <= b->k && sort_known_offset(&lower[c], &upper[c], &d) && d == 0) c++;
    if (c > b->k) return true;
    if (sort_known_offset(&lower[c], &upper[c], &d)) {
      if (d < 0) return true;
      continue;
    }
    if (c == 0) continue;
    int32_t i = c;
    while (i <= b->k && lo_key(&lower[i]) == hi_key(&upper[i])) i++;
    if (i > b->k || lo_key(&lower[i]) > hi_key(&upper[i])) return true;
  }
  return false;
}

// Whether a tuple and a position can hold the same values: every column's
// bounds meet, and no two columns are kept apart by a constant.
bool keysorting_call::fits(const dvar* t, const dvar* u) const {
  for (int32_t c = 0; c < b->w; c++)
    if (std::max(lo_key(&t[c]), lo_key(&u[c])) > std::min(hi_key(&t[c]), hi_key(&u[c]))) return false;
  int64_t d;
  for (int32_t c = 0; c < b->w; c++)
    if (!dvar_is_fixed(&t[c]) && !dvar_is_fixed(&u[c]) && sort_known_offset(&t[c], &u[c], &d) && d != 0) return false;
  return true;
}

// With the last column fixed at distinct values over the positions (each
// position's number, as keysorting/3 posts it), a tuple's last column (its
// place) loses the numbers of the positions it cannot equal column by
// column. The rows compare the key columns lexicographically only, so a
// tuple whose second key is one variable with the first key of two
// positions could sit at either by its rows while it equals neither; the
// bounds then moved a step a round without end over unbounded domains.
// Every pair is compared: over more than 16 tuples only once the cycle
// watch is on.
bool keysorting_call::places_fit() {
  const int32_t last = b->w - 1;
  if (n > 16 && !fd_running_of(fd_state(env)->queues)->watching) return true;
  for (int32_t p = 0; p < n; p++) {
    if (!dvar_is_fixed(&y(p)[last])) return true;
    for (int32_t q = 0; q < p; q++)
      if (y(q)[last].min == y(p)[last].min) return true;
  }
  for (int32_t j = 0; j < n; j++) {
    dvar* place = &x(j)[last];
    for (int32_t p = 0; p < n; p++) {
      const lv_term v = y(p)[last].min;
      if (lo_key(place) > fd_bound_key(v) || hi_key(place) < fd_bound_key(v)) continue;
      if (dvar_contains(place, v) && !fits(x(j), y(p)) && !note(dvar_prune_value(env, place, v))) return false;
    }
  }
  return true;
}

// Whether the last column of every position (the window's and those that
// left it) is fixed at the position's own number, 1 upward, as keysorting/3
// posts it: then a place names exactly one position.
bool keysorting_call::positions_numbered() const {
  const int32_t last = b->w - 1;
  for (int64_t q = 0; q < b->m; q++) {
    const dvar* d = &b->d[(b->m + q) * b->w + last];
    if (!dvar_is_fixed(d) || !fd_is_small(d->min) || fd_small_value(d->min) != q + 1) return false;
  }
  return true;
}

// With the positions numbered, a tuple whose place is fixed is the tuple at
// that position, column by column: each column narrowed to the other's
// bounds. The hulls of the components alone left a placed tuple's fixed
// columns out of its position's record while the rows still let other
// tuples share its component, and the keys of a tuple whose neighbour it
// must follow rose a step a round without end over unbounded domains.
bool keysorting_call::placed_pairs() {
  if (!numbered) return true;
  const int32_t last = b->w - 1;
  for (int32_t j = 0; j < n; j++) {
    const dvar* place = &x(j)[last];
    if (!dvar_is_fixed(place) || !fd_is_small(place->min)) continue;
    const int64_t p = fd_small_value(place->min) - 1 - at;
    if (p < 0 || p >= n) continue;
    dvar* t = y(static_cast<int32_t>(p));
    dvar* u = x(j);
    for (int32_t c = 0; c < last; c++)
      if (!narrow(&u[c], lo_key(&t[c]), hi_key(&t[c])) || !narrow(&t[c], lo_key(&u[c]), hi_key(&u[c]))) return false;
  }
  return true;
}

// A tuple whose place is fixed while an element of it and the one of the
// tuple at that place are still two open variables: the unification of the
// two tuples that a known place waits for (library(clpfd) binds the place
// once propagation has nothing else to run) is still to come. Copying
// bounds between the two beside a constraint that keeps them apart moves
// them a step a round without end over unbounded domains; so once a
// propagation has run long enough for the cycle watch to be on, the
// propagator leaves them to that unification and prunes nothing (which is
// sound: what it would prune the unification gives).
bool keysorting_call::placed_apart() {
  const int32_t last = b->w - 1;
  int64_t d;
  for (int32_t j = 0; j < n; j++) {
    if (!dvar_is_fixed(&x(j)[last])) continue;
    const int64_t p = fd_small_value(x(j)[last].min) - 1 - at;
    if (p < 0 || p >= n) continue;
    const dvar* t = y(static_cast<int32_t>(p));
    for (int32_t c = 0; c < last; c++)
      if (!dvar_is_fixed(&x(j)[c]) && !dvar_is_fixed(&t[c]) && !sort_known_offset(&x(j)[c], &t[c], &d)) return true;
  }
  return false;
}

// A position is settled when it is alone in its component, its tuple is
// fixed and its bounds lie strictly between its neighbours'; the settled
// positions at both ends leave the window with their tuples.
void keysorting_call::shrink_window(lv_term* cells) {
  const int32_t keys = b->k + 1;
  auto below = [keys](const dvar* lower, const dvar* upper) {  // lower's maxima below upper's minima
    for (int32_t c = 0; c < keys; c++) {
      int64_t a = hi_key(&lower[c]), u = lo_key(&upper[c]);
      if (a != u) return a < u;
    }
    return false;
  };
  auto settled = [this, below](int32_t p) {
    if (b->group_size[p] != 1) return false;
    for (int32_t c = 0; c < b->w; c++)
      if (!dvar_is_fixed(&y(p)[c])) return false;
    return (p == 0 || below(y(p - 1), y(p))) && (p == n - 1 || below(y(p), y(p + 1)));
  };
  int32_t f;
  int32_t kept = sort_window_shrink(b->active, b->rows.pos_item, b->rows.work, n, &f, settled);
  cells[6] = fd_make_small(b->m - kept);
  cells[7] = fd_make_small(at + f);
}

}  // namespace

int keysorting(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  keysorting_block* b;
  if (fd_is_ref(handle)) {
    if (!keysorting_state_well_formed(state)) {
      fd_raise_system_error(env, "keysorting: malformed state");
      return 0;
    }
    int64_t m = fd_small_value(fd_deref(fd_arg(state, 3)));
    if (m == 0) return fd_propagator_exit(env, new_state, actions, goal, 3, 0);
    b = keysorting_create(env, new_state, m, fd_small_value(fd_deref(fd_arg(state, 4))),
                          fd_small_value(fd_deref(fd_arg(state, 5))));
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<keysorting_block*>(fd_handle_pointer(handle));
  }
  keysorting_call c{env, b, 0, 0};
  if (!sort_window_read(fd_arg(state, 6), fd_arg(state, 7), b->m, &c.n, &c.at)) {
    fd_raise_system_error(env, "keysorting: malformed state");
    return 0;
  }
  int32_t count = 0;
  for (int32_t j = 0; j < c.n; j++)
    for (int32_t col = 0; col < b->w; col++) {
      for (dvar* d : {&c.x(j)[col], &c.y(j)[col]}) {
        dvar_refresh(env, d);
        b->records[count++] = d;
      }
    }
  // The places are read before the rounds and after them (the rounds may
  // fix the last ones).
  if (c.placed_conflict() || c.neighbours_conflict()) c.failed = true;
  if (!c.failed && fd_running_of(fd_state(env)->queues)->watching && c.placed_apart())
    return fd_propagator_exit(env, new_state, actions, goal, 2, 0);
  c.numbered = !c.failed && c.positions_numbered();
  while (!c.failed) {
    c.changes = 0;
    c.load_rows();
    if (!c.rows_round()) {
      c.failed = true;
      break;
    }
    // The places are narrowed at the rows' fixpoint (once a call when
    // they are all possible).
    if (!c.into_variables() || !c.placed_pairs() || (c.changes == 0 && (!c.places_fit() || c.changes == 0))) break;
  }
  if (!c.failed && (c.placed_conflict() || c.neighbours_conflict())) c.failed = true;
  int status = 4;
  if (!c.failed) {
    fd_export_records(env, b->records, count, actions);
    c.shrink_window(fd_struct_cells(fd_deref(fd_termref(env, new_state))));
    status = fd_small_value(fd_deref(fd_arg(fd_deref(fd_termref(env, new_state)), 6))) == b->m ? 3 : 2;
  }
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
