// bin_packing: E items of fixed sizes, each put into one bin by its bin
// variable, and B bins whose load variables equal the sum of the sizes of
// their items.
//
// State: '$fd_bin_packing'(Items, Sizes, Bins, Loads, Assigned, Handle,
// Stamp): Items the bin variables as pairs p(X, Attribute), Sizes their
// sizes (integers, at least 0, non-increasing), Bins the bin numbers
// (strictly ascending integers), Loads the load variables as pairs in the
// order of Bins, Assigned the number of items found fixed on this branch.
//
// The items found fixed are kept on a stack in the block, out of the list
// of unassigned items; each call first pops those the state does not
// count (assigned after the branch point it backtracked to), so that it
// only looks at the unassigned items. Each call runs to a local fixpoint:
// possible loads and load bounds, the sum rule, bins an item cannot or
// must take from the load bounds, the subset-sum test per bin and per item
// and bin, and a lower bound on the number of bins the unassigned items
// need.
#include <algorithm>

// Sums of sizes and loads are kept in 128 bits: sizes are small integers
// (below 2^60), so a few of them already pass 2^63. Aligned to 8 bytes, as
// the block and the scratch are carved.
typedef __int128 wide __attribute__((aligned(8)));

#include "global/pairs.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"
#include "sched/bin_packing.h"

namespace {

struct bin_packing_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // two per item, then two per bin
  int32_t e, b;
  int32_t assigned;  // items on the stack
  int32_t* prev;     // the unassigned items: a circular list with head e
  int32_t* next;
  int32_t* stack;    // the assigned items, in the order found
  int32_t* bin_of;   // the bin index of an assigned item
  wide* fixed;       // per bin: the sizes of its assigned items
  int64_t* size;
  int64_t* number;   // per bin: its number
  dvar* d;           // items, then loads
};

void bin_packing_destroy(void* p) {
  auto* b = static_cast<bin_packing_block*>(p);
  if (b->refs != nullptr) fd_rt::free_globrefs(b->env, b->refs);
  fd_free(b->env, b);
}

// The index of the bin numbered v, -1 when there is none.
int32_t bin_index(const bin_packing_block* b, int64_t v) {
  const int64_t* at = std::lower_bound(b->number, b->number + b->b, v);
  return at != b->number + b->b && *at == v ? static_cast<int32_t>(at - b->number) : -1;
}

void assign(bin_packing_block* b, int32_t item, int32_t bin) {
  b->next[b->prev[item]] = b->next[item];
  b->prev[b->next[item]] = b->prev[item];
  b->stack[b->assigned++] = item;
  b->bin_of[item] = bin;
  b->fixed[bin] += b->size[item];
}

// The reverse of the last assign: the item goes back where it was.
void unassign_last(bin_packing_block* b) {
  const int32_t item = b->stack[--b->assigned];
  b->fixed[b->bin_of[item]] -= b->size[item];
  b->next[b->prev[item]] = item;
  b->prev[b->next[item]] = item;
}

bool ints_well_formed(lv_term list) {
  if (fd_proper_length(list) < 0) return false;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]))
    if (!fd_is_small(fd_deref(fd_list_cells(list)[0]))) return false;
  return true;
}

// The state as the library builds it: sizes at least 0 and non-increasing,
// bin numbers strictly ascending.
bool state_well_formed(lv_term s) {
  if (!fd_is_compound_struct(s) || fd_functor_arity(fd_functor_of(s)) != 7) return false;
  lv_term items = fd_arg(s, 1), sizes = fd_arg(s, 2), bins = fd_arg(s, 3), loads = fd_arg(s, 4);
  if (!fd_pair_list_well_formed(items) || !fd_pair_list_well_formed(loads) || !ints_well_formed(sizes) ||
      !ints_well_formed(bins) || !fd_is_small(fd_deref(fd_arg(s, 5))))
    return false;
  if (fd_proper_length(items) != fd_proper_length(sizes) || fd_proper_length(bins) != fd_proper_length(loads))
    return false;
  int64_t last = INT64_MAX;
  for (lv_term l = fd_deref(sizes); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    int64_t v = fd_small_value(fd_deref(fd_list_cells(l)[0]));
    if (v < 0 || v > last) return false;
    last = v;
  }
  last = INT64_MIN;
  for (lv_term l = fd_deref(bins); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    int64_t v = fd_small_value(fd_deref(fd_list_cells(l)[0]));
    if (v <= last) return false;
    last = v;
  }
  return true;
}

bin_packing_block* bin_packing_create(lv_foreign_env* env, lv_term_ref new_state, int32_t e, int32_t nb) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(bin_packing_block) + static_cast<size_t>(nb) * sizeof(wide) + static_cast<size_t>(e + nb) * sizeof(dvar) +
                static_cast<size_t>(e + nb) * sizeof(int64_t) + static_cast<size_t>(4 * e + 2) * sizeof(int32_t);
  auto* b = static_cast<bin_packing_block*>(fd_new_handle_block(env, size, fd_arg(state, 6), 0));
  *b = bin_packing_block{};
  b->destroy = bin_packing_destroy;
  b->env = env;
  b->e = e;
  b->b = nb;
  b->fixed = reinterpret_cast<wide*>(b + 1);
  b->d = reinterpret_cast<dvar*>(b->fixed + nb);
  b->size = reinterpret_cast<int64_t*>(b->d + e + nb);
  b->number = b->size + e;
  b->prev = reinterpret_cast<int32_t*>(b->number + nb);
  b->next = b->prev + e + 1;
  b->stack = b->next + e + 1;
  b->bin_of = b->stack + e;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * (e + nb)));
  state = fd_deref(fd_termref(env, new_state));
  fd_pair_list_take(env, fd_arg(state, 1), &b->refs[0], &b->d[0]);
  fd_pair_list_take(env, fd_arg(state, 4), &b->refs[2 * e], &b->d[e]);
  int32_t i = 0;
  for (lv_term l = fd_deref(fd_arg(state, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    b->size[i++] = fd_small_value(fd_deref(fd_list_cells(l)[0]));
  i = 0;
  for (lv_term l = fd_deref(fd_arg(state, 3)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    b->number[i++] = fd_small_value(fd_deref(fd_list_cells(l)[0]));
  for (i = 0; i < nb; i++) b->fixed[i] = 0;
  for (i = 0; i <= e; i++) {
    b->next[i] = i == e ? 0 : i + 1;
    b->prev[i] = i == 0 ? e : i - 1;
  }
  lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
  cells[1] = cells[2] = cells[3] = cells[4] = FD_NIL;
  return b;
}

// A load's bound as a wide value: an unbounded load lies one past the
// small integers, the largest value it could take.
wide wide_of(lv_term bound) {
  return fd_is_small(bound) ? fd_small_value(bound) : bound == FD_INF ? wide{FD_SMALL_MIN} - 1 : wide{FD_SMALL_MAX} + 1;
}
int64_t lo_of(const dvar* d) { return fd_small_value(d->min); }
wide lo_wide(const dvar* d) { return wide_of(d->min); }
wide hi_wide(const dvar* d) { return wide_of(d->max); }

// A wide window end for the subset-sum test, whose sums are wide inside.
int64_t narrow(wide v) { return v < INT64_MIN ? INT64_MIN : v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v); }

struct run {
  lv_foreign_env* env;
  bin_packing_block* b;
  wide* possible;     // per bin: the load it can reach
  int32_t* open;      // the unassigned items, in list order
  int32_t open_count;
  int64_t* rows;      // per bin: the sizes of the open items it may take (bins x (items + 1))
  size_t* filled;     // per bin: the entries of its row
  int64_t* sizes;     // the bin count bound's sizes (items + bins)
  wide total;

  dvar* item(int32_t i) { return &b->d[i]; }
  dvar* load(int32_t k) { return &b->d[b->e + k]; }

  // Narrows load k to [lo, hi]. A load that must pass the small integers
  // while its domain would let it is an overflow (as the sum of the sizes
  // is in arithmetic), otherwise a plain failure.
  int narrow_load(int32_t k, wide lo, wide hi) {
    dvar* d = load(k);
    if (lo > FD_SMALL_MAX) {
      if (d->max == FD_SUP) fd_set_overflow(env, FD_OVERFLOW_SUP);
      return -1;
    }
    if (hi < FD_SMALL_MIN) {
      if (d->min == FD_INF) fd_set_overflow(env, FD_OVERFLOW_INF);
      return -1;
    }
    return dvar_fix_interval(env, d, lo < FD_SMALL_MIN ? FD_INF : fd_make_small(static_cast<int64_t>(lo)),
                             hi > FD_SMALL_MAX ? FD_SUP : fd_make_small(static_cast<int64_t>(hi)));
  }

  void collect_open() {
    open_count = 0;
    for (int32_t i = b->next[b->e]; i != b->e; i = b->next[i]) open[open_count++] = i;
  }

  // An item fixed by a pruning goes onto the stack.
  void settle(int32_t i) {
    if (dvar_is_fixed(item(i))) assign(b, i, bin_index(b, lo_of(item(i))));
  }

  // Applies a remove set and a must set to item i: -1 failure, else whether
  // it changed.
  int apply(int32_t i, fdset remove, fdset must) {
    int r;
    if (fdset_empty(must)) {
      if (fdset_empty(remove)) return 0;
      r = dvar_prune_set(env, item(i), remove);
    } else {
      if (!fdset_singleton(must) || fdset_intersects(must, remove)) return -1;
      r = dvar_fix_set(env, item(i), must);
    }
    if (r < 0) return -1;
    if (r > 0) settle(i);
    return r > 0;
  }

  // Load bounds and the sum rule; false on failure.
  bool load_bounds() {
    for (int32_t k = 0; k < b->b; k++) possible[k] = b->fixed[k];
    for (int32_t i = b->next[b->e]; i != b->e; i = b->next[i]) {
      dvar_iter it;
      for (dvar_iter_init(item(i), &it); !dvar_iter_done(&it);)
        possible[static_cast<size_t>(bin_index(b, dvar_iter_next(&it)))] += b->size[i];
    }
    wide sum_max = 0, sum_min = 0;
    for (int32_t k = 0; k < b->b; k++) {
      if (narrow_load(k, b->fixed[k], possible[static_cast<size_t>(k)]) < 0) return false;
      sum_max += hi_wide(load(k));
      sum_min += lo_wide(load(k));
    }
    wide s = total - sum_max, t = total - sum_min;
    for (wide width = t - s + 1; width != t - s;) {
      width = t - s;
      for (int32_t k = 0; k < b->b; k++) {
        const wide lo = lo_wide(load(k)), hi = hi_wide(load(k));
        if (narrow_load(k, s + hi, t + lo) < 0) return false;
        s += hi - hi_wide(load(k));
        t += lo - lo_wide(load(k));
      }
    }
    return true;
  }

  // Bins an item cannot take (its size would pass the load's maximum) or
  // must take (without it the bin cannot reach its load's minimum).
  int prune_by_loads() {
    int changed = 0;
    collect_open();
    for (int32_t q = 0; q < open_count; q++) {
      const int32_t i = open[q];
      if (b->size[i] == 0) continue;
      fdset_builder remove, must;
      fdset_builder_init(&remove);
      fdset_builder_init(&must);
      dvar_iter it;
      for (dvar_iter_init(item(i), &it); !dvar_iter_done(&it);) {
        const int64_t v = dvar_iter_next(&it);
        const int32_t k = bin_index(b, v);
        if (hi_wide(load(k)) < b->fixed[k] + b->size[i]) fdset_builder_add_value(env, &remove, fd_make_small(v));
        if (possible[static_cast<size_t>(k)] - b->size[i] < lo_wide(load(k)))
          fdset_builder_add_value(env, &must, fd_make_small(v));
      }
      int r = apply(i, remove.head, must.head);
      if (r < 0) return -1;
      changed |= r;
    }
    return changed;
  }

  // The subset-sum test per bin, then per item and bin.
  int no_sum_rules() {
    int changed = 0;
    collect_open();
    const size_t width = static_cast<size_t>(open_count) + 1;
    std::fill(rows, rows + static_cast<size_t>(b->b) * width, 0);
    std::fill(filled, filled + b->b, 0);
    for (int32_t q = 0; q < open_count; q++) {
      const int32_t i = open[q];
      if (b->size[i] == 0) continue;
      dvar_iter it;
      for (dvar_iter_init(item(i), &it); !dvar_iter_done(&it);) {
        const auto k = static_cast<size_t>(bin_index(b, dvar_iter_next(&it)));
        rows[k * width + filled[k]++] = b->size[i];
      }
    }
    int64_t low, high;
    for (int32_t k = 0; k < b->b; k++) {
      const int64_t* row = &rows[static_cast<size_t>(k) * width];
      const wide f = b->fixed[k];
      const int64_t lo = narrow(lo_wide(load(k)) - f), hi = narrow(hi_wide(load(k)) - f);
      if (bin_packing_no_sum(row, width, lo, hi, &low, &high)) return -1;
      int r = 0;
      if (bin_packing_no_sum(row, width, lo, lo, &low, &high)) r |= narrow_load(k, f + high, hi_wide(load(k)));
      const int64_t top = narrow(hi_wide(load(k)) - f);
      if (r >= 0 && bin_packing_no_sum(row, width, top, top, &low, &high))
        r |= narrow_load(k, lo_wide(load(k)), f + low);
      if (r < 0) return -1;
      changed |= r != 0;
    }
    std::fill(filled, filled + b->b, 0);
    for (int32_t q = 0; q < open_count; q++) {
      const int32_t i = open[q];
      if (b->size[i] == 0 || dvar_is_fixed(item(i))) continue;
      const int64_t s = b->size[i];
      fdset_builder remove, must;
      fdset_builder_init(&remove);
      fdset_builder_init(&must);
      dvar_iter it;
      for (dvar_iter_init(item(i), &it); !dvar_iter_done(&it);) {
        const int64_t v = dvar_iter_next(&it);
        const auto k = static_cast<size_t>(bin_index(b, v));
        const int64_t* row = &rows[k * width];
        const size_t place = filled[k]++;
        const wide f = b->fixed[k], lo = lo_wide(load(static_cast<int32_t>(k))), hi = hi_wide(load(static_cast<int32_t>(k)));
        if (bin_packing_no_sum_skip(row, width, place, narrow(lo - f - s), narrow(hi - f - s), &low, &high))
          fdset_builder_add_value(env, &remove, fd_make_small(v));
        else if (bin_packing_no_sum_skip(row, width, place, narrow(lo - f), narrow(hi - f), &low, &high))
          fdset_builder_add_value(env, &must, fd_make_small(v));
      }
      int r = apply(i, remove.head, must.head);
      if (r < 0) return -1;
      changed |= r;
    }
    return changed;
  }

  // The number of bins the unassigned items need, against the bins there
  // are: false when they cannot fit.
  bool bin_count_bound() {
    if (b->next[b->e] == b->e) return true;
    // The room left in a bin is a small integer, or unbounded with its load:
    // then every item fits.
    wide most = 0;
    for (int32_t k = 0; k < b->b; k++) most = std::max(most, hi_wide(load(k)) - b->fixed[k]);
    if (most > FD_SMALL_MAX) return true;  // never more than one past
    const auto t = static_cast<int64_t>(most);
    int64_t count = 0;
    for (int32_t i = b->next[b->e]; i != b->e; i = b->next[i])
      if (b->size[i] > 0) sizes[count++] = b->size[i];
    if (count == 0) return true;
    if (t <= 0) return false;
    for (int32_t k = 0; k < b->b; k++) {
      const auto r = static_cast<int64_t>(hi_wide(load(k)) - b->fixed[k]);
      if (r < t) sizes[count++] = t - r;  // a bin with less room: a filler of the rest
    }
    return bin_packing_count_fits(sizes, count, t, b->b);
  }
};

}  // namespace

// A subset of the sizes in row[0..width) (non-increasing, ending at the
// first entry <= 0) with the entry at skip left out, summing to a value in
// [p, q]: false when there may be one; true when there is none, with *low
// a subset sum below p and *high one above q.
bool bin_packing_no_sum_skip(const int64_t* row, size_t width, size_t skip, int64_t p, int64_t q, int64_t* low,
                             int64_t* high) {
  // x: the row's sizes with the one at skip left out.
  size_t filled = 0;
  while (filled < width && row[filled] > 0) filled++;
  const int64_t* const x_row = row;
  const auto x = [x_row, skip](size_t j) { return x_row[j < skip ? j : j + 1]; };
  const auto n = static_cast<int64_t>(skip < filled ? filled - 1 : filled);
  wide all = 0;
  for (int64_t j = 0; j < n; j++) all += x(static_cast<size_t>(j));
  *low = 1;
  *high = 0;
  if (p <= 0 || q >= all) return false;
  // C: the c smallest sizes, the most that stay below p; A: the k largest;
  // B: the k + 1 sizes just above C.
  wide sum_a = 0, sum_b = 0, sum_c = 0;
  int64_t k = 0, c = 0;
  while (sum_c + x(static_cast<size_t>(n - 1 - c)) < p) sum_c += x(static_cast<size_t>(n - 1 - c++));
  sum_b = x(static_cast<size_t>(n - 1 - c));
  while (sum_a < p && sum_b <= q) {
    sum_a += x(static_cast<size_t>(k++));
    if (sum_a >= p) break;
    if (c == 0) return false;
    c--;
    sum_b += x(static_cast<size_t>(n - 1 - c));
    sum_c -= x(static_cast<size_t>(n - 1 - c));
    while (sum_a + sum_c >= p) {
      // The window slides one size down; it never reaches A.
      if (c == 0 || n - 2 - c - k < k) return false;
      c--;
      sum_c -= x(static_cast<size_t>(n - 1 - c));
      sum_b += x(static_cast<size_t>(n - 1 - c)) - x(static_cast<size_t>(n - 2 - c - k));
    }
  }
  if (sum_a >= p) return false;
  // low lies below p; high, above q, may pass 64 bits: any value past q
  // serves the caller as well.
  *low = static_cast<int64_t>(sum_a + sum_c);
  *high = narrow(sum_b);
  return true;
}

bool bin_packing_no_sum(const int64_t* row, size_t width, int64_t p, int64_t q, int64_t* low, int64_t* high) {
  return bin_packing_no_sum_skip(row, width, width, p, q, low, high);
}

// Whether the sizes can go into bins bins of capacity t by the bound over
// the items above half the capacity: for every threshold l up to t / 2,
// the items above t - l take a bin each, those above t / 2 too, and the
// items of at least l that are not above t / 2 fill what those leave and
// then whole bins.
bool bin_packing_count_fits(const int64_t* sizes, int64_t count, int64_t t, int64_t bins) {
  // The thresholds: 0, then one per size (the test is per threshold, so
  // their order does not matter).
  for (int64_t h = -1; h < count; h++) {
    const int64_t l = h < 0 ? 0 : sizes[h] > t / 2 ? t - sizes[h] + 1 : sizes[h];
    if (l < 0 || l > t / 2) continue;
    int64_t big = 0;
    wide room = 0, small = 0;
    for (int64_t q = 0; q < count; q++) {
      const int64_t s = sizes[q];
      if (s > t - l) {
        big++;
      } else if (s > t / 2) {
        big++;
        room += t - s;
      } else if (s >= l) {
        small += s;
      }
    }
    wide need = big;
    if (small > room) need += (small - room + t - 1) / t;
    if (need > bins) return false;
  }
  return true;
}

int bin_packing(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term given = fd_deref(fd_termref(env, state_ref));
  if (!fd_is_compound_struct(given) || fd_functor_arity(fd_functor_of(given)) != 7 ||
      (fd_is_ref(fd_deref(fd_arg(given, 6))) && !state_well_formed(given))) {
    fd_termref(env, new_state) = given;
    fd_raise_system_error(env, "bin_packing: malformed state");
    return 0;
  }
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  bin_packing_block* b;
  const bool first = fd_is_ref(handle);
  if (first) {
    b = bin_packing_create(env, new_state, static_cast<int32_t>(fd_proper_length(fd_arg(state, 1))),
                           static_cast<int32_t>(fd_proper_length(fd_arg(state, 3))));
    // Every item within the bin numbers.
    fdset_builder bins;
    fdset_builder_init(&bins);
    for (int32_t k = 0; k < b->b; k++) fdset_builder_add_value(env, &bins, fd_make_small(b->number[k]));
    for (int32_t i = 0; i < b->e; i++)
      if (dvar_fix_set(env, &b->d[i], bins.head) < 0) return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<bin_packing_block*>(fd_handle_pointer(handle));
  }
  // The items assigned after the branch point this state belongs to go
  // back to the list; then every unassigned item is read afresh.
  const int64_t counted = fd_small_value(fd_deref(fd_arg(state, 5)));
  while (b->assigned > counted) unassign_last(b);
  if (!first)
    for (int32_t i = b->next[b->e]; i != b->e; i = b->next[i]) dvar_refresh(env, &b->d[i]);

  // Scratch of the call: the run's arrays, the items open on entry and the
  // records to export.
  const int64_t e = b->e, nb = b->b;
  const size_t size = fd_carved_size<int64_t>(2 * nb) + 2 * fd_carved_size<int32_t>(e) +
                      fd_carved_size<int64_t>(nb * (e + 1)) + fd_carved_size<size_t>(nb) +
                      fd_carved_size<int64_t>(e + nb) + fd_carved_size<dvar*>(e + nb);
  char* scratch = static_cast<char*>(fd_malloc(env, size));
  fd_carver at{scratch};
  run r{env, b, reinterpret_cast<wide*>(at.take<int64_t>(2 * nb)), at.take<int32_t>(e), 0, at.take<int64_t>(nb * (e + 1)), at.take<size_t>(nb),
        at.take<int64_t>(e + nb), 0};
  int32_t* entry = at.take<int32_t>(e);
  dvar** commit = at.take<dvar*>(e + nb);
  LV_ASSERT(at.at <= scratch + size);
  for (int32_t i = 0; i < b->e; i++) r.total += b->size[i];
  r.collect_open();
  const int32_t entry_count = r.open_count;
  std::copy(r.open, r.open + entry_count, entry);
  // Items now fixed, on another's account or the first time.
  for (int32_t q = 0; q < entry_count; q++) {
    const int32_t i = entry[q];
    if (!fd_is_small(b->d[i].min)) continue;
    if (bin_index(b, lo_of(&b->d[i])) < 0) continue;
    r.settle(i);
  }
  for (int32_t k = 0; k < b->b; k++) dvar_refresh(env, r.load(k));

  bool ok = true;
  for (;;) {
    if (!r.load_bounds()) {
      ok = false;
      break;
    }
    int c = r.prune_by_loads();
    if (c < 0) {
      ok = false;
      break;
    }
    if (c) continue;
    c = r.no_sum_rules();
    if (c < 0 || !r.bin_count_bound()) {
      ok = false;
      break;
    }
    if (!c) break;
  }
  if (!ok) {
    fd_free(env, scratch);
    return fd_propagator_exit(env, new_state, actions, goal, 4, 0);
  }
  int64_t commits = 0;
  for (int32_t q = 0; q < entry_count; q++) commit[commits++] = &b->d[entry[q]];
  for (int32_t k = 0; k < b->b; k++) commit[commits++] = r.load(k);
  fd_struct_cells(fd_deref(fd_termref(env, new_state)))[5] = fd_make_small(b->assigned);
  fd_export_records(env, commit, commits, actions);
  fd_free(env, scratch);
  return fd_propagator_exit(env, new_state, actions, goal, b->assigned == b->e ? 3 : 2, 0);
}
