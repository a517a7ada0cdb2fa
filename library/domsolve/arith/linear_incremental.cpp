// The incremental variants of the scalar product: the generic one (192-bit
// sums) and the 64-bit one. The block keeps every summand's least and
// greatest term (a_i times the bound that gives it) and their difference,
// the span; the slacks le and ge; the unfixed summands as a max-heap on
// their spans (positions 0..u-1, the fixed ones after them) while the
// effective relation propagates; and an undo stack of the terms' earlier
// values. A daemon on every summand (bounds; only the bound on the slack's
// side for an inequation with B constant, whose other term a run brings up
// to date where it uses it) and on B (value) keeps the terms up to date and says whether
// the propagator must run; the undo depth in each version of the state
// term brings the block back to that version after backtracking.
//
// A propagating call makes one pass: the generic variant prunes each
// summand whose span exceeds the slack (a pre-order walk of the heap that
// skips subtrees no larger), the 64-bit one prunes the summand of largest
// span while it exceeds the slack, at most 2u times; either leaves the
// rest to the queue, its own prunings waking it again. An equation of at
// most three summands of coefficient 1 or -1 also works on whole domains
// once two summands are left (the sums of two variables that nested
// expressions make): each gets the values the other leaves it.
#include <cstring>

#include "arith/linear.h"
#include "kernel/attributes.h"
#include "kernel/fd_assert.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"

namespace {

template <typename N>
struct undo_entry {
  int64_t index;
  N old_min, old_max;
};

// Backtracking over at most this many undo entries restores them one by
// one; over more, the heap is rebuilt once (unless a snapshot holds it).
constexpr int64_t RESTORE_ONE_BY_ONE = 4;

// Blocks of this many summands keep snapshots of their heap and partition
// (two words of 32 bits a summand a level) while the heap is kept: fewer
// are rebuilt about as fast as copied, and a partition alone is a pass.
constexpr int32_t SNAPSHOT_MIN_SUMMANDS = 8, SNAPSHOT_MAX_SUMMANDS = 64;

// A snapshot's level: the undo depth it was taken at, the slacks and the
// unfixed count then, and whether the heap was kept then (the effective
// relation propagated); the heap and positions follow in the cells.
template <typename N>
struct snapshot_head {
  int64_t depth;
  N le, ge;
  int32_t u, heap_kept;
};

template <typename N>
struct block {
  void (*destroy)(void*);
  fd_daemon_fn daemon;
  lv_foreign_env* env;
  fd_termref_slot* refs;  // B's attribute and variable, then each summand's
  int32_t r, e, u, n;
  int32_t gcd_pending;
  int32_t loop;   // prune the summand of largest span while it exceeds the slack
  int32_t fixed;  // a fixed-count variant: everything read again at every call
  int32_t b_constant;  // B an integer when created: the effective relation never changes
  // An inequation with B constant: each summand's daemon wakes only on the
  // bound that gives its term on the slack's side, so the other term (and
  // the span) may be older than the domain, never smaller than its own;
  // a run brings up to date every term it uses (the looping variant: the
  // summand at the top of the heap, as it comes there; the other: all).
  int32_t one_side;
  // A disequation with B constant: its daemons only count the unfixed
  // summands from the domains (it has work with fewer than two); its runs
  // work from the bounds alone (bounds_only). The block keeps nothing that
  // backtracking must restore: no undo entry, no depth.
  int32_t counts_only;
  // A disequation with B constant, of any count: a run works from the
  // bounds alone (not_equal_counted), the terms, slacks and partition
  // left as they were at creation.
  int32_t bounds_only;
  N le, ge;
  dvar_bounds b;
  undo_entry<N>* undo;
  int64_t undo_count, undo_capacity;
  // No depth of the state that backtracking may bring back exceeds base
  // (in entries): a summand's entry at or above it already holds the terms
  // every such depth wants, so a newer change of that summand needs none.
  // last_entry[i] is the place of summand i's newest entry.
  int64_t base;
  // The heap and partition as they were at each depth that backtracking
  // may bring back (the depth a call older than the newest choicepoint
  // starts at), the newest last: backtracking to such a depth restores the
  // terms from the undo entries and copies the rest back.
  snapshot_head<N>* snap_head;
  int32_t* snap_cells;  // 2n a level: heap, then pos
  int64_t snap_count, snap_capacity;
  dvar* d;
  N *min_term, *max_term, *span;
  int64_t *a, *abs_a, *last_entry;
  int32_t *cand, *heap, *pos;
  // The summands whose records the run in progress has read (see record).
  int32_t* read;
  int32_t read_count;

  typedef lin_num<N> num;

  lv_term attr_ref(int64_t i) const { return fd_make_ref(&refs[2 + 2 * i].term); }
  lv_term var_ref(int64_t i) const { return fd_make_ref(&refs[3 + 2 * i].term); }

  static bool heap_code(int e) { return e == 1 || e == 2 || e == 3 || e == 5 || e == 6; }
  bool larger(int32_t i, int32_t j) const { return num::compare(span[i], span[j]) > 0; }

  void place(int32_t p, int32_t i) {
    heap[p] = i;
    pos[i] = p;
  }
  // The sifts work on local copies of the arrays, the count and the moving
  // summand's span: the stores into heap and pos (32-bit) could otherwise
  // be taken to change u, which every step would read again.
  void sift_up(int32_t p) {
    int32_t *h = heap, *ps = pos;
    const N* sp = span;
    int32_t i = h[p];
    const N key = sp[i];
    while (p > 0) {
      int32_t parent = (p - 1) / 2, j = h[parent];
      if (num::compare(key, sp[j]) <= 0) break;
      h[p] = j;
      ps[j] = p;
      p = parent;
    }
    h[p] = i;
    ps[i] = p;
  }
  void sift_down(int32_t p) {
    int32_t *h = heap, *ps = pos;
    const N* sp = span;
    const int32_t count = u;
    int32_t i = h[p];
    const N key = sp[i];
    for (;;) {
      int32_t child = 2 * p + 1;
      if (child >= count) break;
      int32_t j = h[child];
      if (child + 1 < count) {
        int32_t k = h[child + 1];
        if (num::compare(sp[k], sp[j]) > 0) {
          child++;
          j = k;
        }
      }
      if (num::compare(sp[j], key) <= 0) break;
      h[p] = j;
      ps[j] = p;
      p = child;
    }
    h[p] = i;
    ps[i] = p;
  }
  void build_heap() {
    for (int32_t p = (u - 2) / 2; p >= 0; p--) sift_down(p);
  }
  void swap_positions(int32_t p, int32_t q) {
    int32_t i = heap[p], j = heap[q];
    place(p, j);
    place(q, i);
  }

  void push_undo(int64_t i) {
    int64_t k = last_entry[i];
    if (k >= base && k < undo_count && undo[k].index == i) return;
    last_entry[i] = undo_count;
    if (undo_count == undo_capacity) {
      undo_capacity = undo_capacity == 0 ? 4 : 2 * undo_capacity;
      size_t bytes = static_cast<size_t>(undo_capacity) * sizeof(undo_entry<N>);
      undo = static_cast<undo_entry<N>*>(undo == nullptr ? fd_malloc(env, bytes) : fd_realloc(env, undo, bytes));
    }
    undo[undo_count++] = {i, min_term[i], max_term[i]};
  }
  // The undo depth kept in the state: three slots an entry.
  int64_t depth() const { return 3 * undo_count; }

  // New terms for summand i, with the slacks, the heap or the partition
  // of fixed and unfixed summands following.
  // The new terms are taken by value: by reference they would be read again
  // after every store into the term arrays they might lie in.
  void set_terms(int32_t i, const N nmin, const N nmax) {
    if (num::compare(nmin, min_term[i]) == 0 && num::compare(nmax, max_term[i]) == 0) return;
    // The slacks worked out in locals and stored once: updated in place, the
    // compiler read them back as one wide load over two narrow stores just
    // made, which stalls the store forwarding (a quarter of this function's
    // time in a profile).
    N nle = num::sub(env, num::add(env, le, min_term[i]), nmin);
    N nge = num::add(env, num::sub(env, ge, max_term[i]), nmax);
    N old_span = span[i];
    min_term[i] = nmin;
    max_term[i] = nmax;
    span[i] = num::sub(env, nmax, nmin);
    le = nle;
    ge = nge;
    int c = num::compare(span[i], old_span);
    if (c == 0) return;
    bool now_fixed = num::sign(span[i]) == 0, was_fixed = num::sign(old_span) == 0;
    int32_t p = pos[i];
    if (now_fixed && !was_fixed) {
      // Out of the unfixed part: the last unfixed one takes its place.
      u--;
      swap_positions(p, u);
      gcd_pending = 1;
      if (heap_code(e) && p < u) {
        int32_t moved = heap[p];
        if (num::compare(span[moved], old_span) < 0) sift_down(p);
        else sift_up(p);
      }
    } else if (was_fixed && !now_fixed) {
      swap_positions(p, u);
      u++;
      if (heap_code(e)) sift_up(u - 1);
    } else if (heap_code(e)) {
      if (c < 0) sift_down(p);
      else sift_up(p);
    }
  }

  // Most calls find nothing to undo: that test stays inline, the rest out
  // of line.
  void undo_to(int64_t slots) {
    if (3 * undo_count > slots) undo_entries(slots);
  }
  [[gnu::noinline]] void undo_entries(int64_t slots) {
    int64_t target = slots / 3 < undo_count ? slots / 3 : undo_count;
    if (target < 0) target = 0;
    while (snap_count > 0 && snap_head[snap_count - 1].depth > target) snap_count--;
    if (snap_count > 0 && snap_head[snap_count - 1].depth == target) {
      restore_snapshot(target);
      return;
    }
    if (undo_count - target <= RESTORE_ONE_BY_ONE) {
      while (undo_count > target) {
        undo_entry<N> entry = undo[--undo_count];
        set_terms(static_cast<int32_t>(entry.index), entry.old_min, entry.old_max);
      }
      return;
    }
    // Many entries: the terms and slacks restored first, the partition of
    // fixed and unfixed summands and the heap rebuilt once after.
    bool fixed_now = false;
    while (undo_count > target) {
      undo_entry<N> entry = undo[--undo_count];
      int32_t i = static_cast<int32_t>(entry.index);
      le = num::sub(env, num::add(env, le, min_term[i]), entry.old_min);
      ge = num::add(env, num::sub(env, ge, max_term[i]), entry.old_max);
      bool was_fixed = num::sign(span[i]) == 0;
      min_term[i] = entry.old_min;
      max_term[i] = entry.old_max;
      span[i] = num::sub(env, entry.old_max, entry.old_min);
      fixed_now = fixed_now || (!was_fixed && num::sign(span[i]) == 0);
    }
    int32_t front = 0, back = n - 1;
    for (int32_t i = 0; i < n; i++) {
      if (num::sign(span[i]) != 0) place(front++, i);
      else place(back--, i);
    }
    u = front;
    if (fixed_now) gcd_pending = 1;
    if (heap_code(e)) build_heap();
  }
  // Back at the depth of the newest snapshot: the terms from the undo
  // entries, the slacks, the partition and (if it was kept then) the heap
  // copied back. The terms are then those the snapshot was taken over:
  // from then on every change of a summand pushed an entry (base was the
  // depth), so the entries above it hold the terms of that moment.
  void restore_snapshot(int64_t target) {
    bool fixed_now = false;
    while (undo_count > target) {
      undo_entry<N> entry = undo[--undo_count];
      int32_t i = static_cast<int32_t>(entry.index);
      bool was_fixed = num::sign(span[i]) == 0;
      min_term[i] = entry.old_min;
      max_term[i] = entry.old_max;
      span[i] = num::sub(env, entry.old_max, entry.old_min);
      fixed_now = fixed_now || (!was_fixed && num::sign(span[i]) == 0);
    }
    const snapshot_head<N>& h = snap_head[snap_count - 1];
    const int32_t* cells = snap_cells + (snap_count - 1) * 2 * static_cast<int64_t>(n);
    std::memcpy(heap, cells, static_cast<size_t>(n) * sizeof(int32_t));
    std::memcpy(pos, cells + n, static_cast<size_t>(n) * sizeof(int32_t));
    le = h.le;
    ge = h.ge;
    u = h.u;
    if (fixed_now) gcd_pending = 1;
    if (heap_code(e) && !h.heap_kept) build_heap();
    LV_ASSERT(arrangement_holds());
  }
  // The partition (unfixed summands first), positions and, while the
  // effective relation propagates, the heap agree with the spans.
  bool arrangement_holds() const {
    for (int32_t p = 0; p < n; p++) {
      if (pos[heap[p]] != p || (num::sign(span[heap[p]]) != 0) != (p < u)) return false;
      if (heap_code(e) && p > 0 && p < u && larger(heap[p], heap[(p - 1) / 2])) return false;
    }
    return true;
  }
  // A snapshot at the current depth (replacing one taken at the same depth
  // before: the terms are the same, the arrangement as good).
  void take_snapshot() {
    if (n < SNAPSHOT_MIN_SUMMANDS || n > SNAPSHOT_MAX_SUMMANDS || !heap_code(e)) return;
    if (snap_count == 0 || snap_head[snap_count - 1].depth != undo_count) {
      if (snap_count == snap_capacity) {
        snap_capacity = snap_capacity == 0 ? 8 : 2 * snap_capacity;
        size_t head_bytes = static_cast<size_t>(snap_capacity) * sizeof(snapshot_head<N>);
        size_t cell_bytes = static_cast<size_t>(snap_capacity) * 2 * static_cast<size_t>(n) * sizeof(int32_t);
        snap_head = static_cast<snapshot_head<N>*>(snap_head == nullptr ? fd_malloc(env, head_bytes)
                                                                      : fd_realloc(env, snap_head, head_bytes));
        snap_cells = static_cast<int32_t*>(snap_cells == nullptr ? fd_malloc(env, cell_bytes)
                                                                  : fd_realloc(env, snap_cells, cell_bytes));
      }
      snap_count++;
    }
    snap_head[snap_count - 1] = {undo_count, le, ge, u, heap_code(e) ? 1 : 0};
    int32_t* cells = snap_cells + (snap_count - 1) * 2 * static_cast<int64_t>(n);
    std::memcpy(cells, heap, static_cast<size_t>(n) * sizeof(int32_t));
    std::memcpy(cells + n, pos, static_cast<size_t>(n) * sizeof(int32_t));
  }

  // A call's start, the block back at the state's depth: when the state
  // is older than the newest choicepoint (so that the call writes a copy),
  // backtracking may bring back the depth it holds, and a snapshot is
  // taken there; otherwise no depth newer than this one can come back.
  void enter(int64_t slots, bool older) {
    undo_to(slots);
    base = older || undo_count < base ? undo_count : base;
    if (older) take_snapshot();
  }

  // The terms of summand i from bounds lo..hi.
  void terms_of(int32_t i, lv_term lo, lv_term hi, N* nmin, N* nmax) const {
    *nmin = num::term(a[i], a[i] > 0 ? lo : hi);
    *nmax = num::term(a[i], a[i] > 0 ? hi : lo);
  }

  // Every record read again, the terms, slacks and partition recomputed
  // (the block's start at creation, and every call of a fixed-count
  // variant).
  void recompute(const N& c) {
    le = c;
    ge = num::sub(env, num::zero(), c);
    undo_count = 0;
    snap_count = 0;
    int32_t front = 0, back = n - 1;
    for (int32_t i = 0; i < n; i++) {
      dvar_refresh(env, &d[i]);
      terms_of(i, d[i].min, d[i].max, &min_term[i], &max_term[i]);
      span[i] = num::sub(env, max_term[i], min_term[i]);
      le = num::sub(env, le, min_term[i]);
      ge = num::add(env, ge, max_term[i]);
      if (num::sign(span[i]) != 0) place(front++, i);
      else place(back--, i);
    }
    u = front;
    e = 7;
    gcd_pending = 1;
    recompute_e();
  }

  // The effective relation from B's bounds; the heap is rebuilt when it
  // starts to be needed.
  void recompute_e() {
    dvar_init_bounds(&b, fd_make_ref(&refs[0].term), fd_make_ref(&refs[1].term));
    int next = lin_effective(r, b.min, b.max);
    if ((e == 4 || e > 6) && next < 7 && next != 4) {
      e = next;
      build_heap();
      gcd_pending = 1;
    }
    e = next;
  }

  // Summand i's bounds, read from its attribute.
  void bounds_of(int32_t i, lv_term* lo, lv_term* hi) const {
    lv_term domain = fd_attribute_domain(fd_deref(refs[2 + 2 * i].term));
    *lo = fd_is_small(domain) ? domain : fd_deref(fd_arg(domain, 2));
    *hi = fd_is_small(domain) ? domain : fd_deref(fd_arg(domain, 3));
  }

  // A run reads a summand's record only when it prunes it: between runs
  // every record is unread (stale, no change bits, so that an export would
  // pass it by), a run reads one at its first use and notes it, and its
  // end exports the noted ones and marks them unread again. No variable is
  // written before the export, so a late read sees what an early one would
  // have.
  void mark_unread(dvar* x) {
    x->set = DVAR_STALE;
    x->flags = 0;
  }
  dvar* record(int32_t i) {
    dvar* x = &d[i];
    if (x->set == DVAR_STALE) {
      dvar_refresh(env, x);
      read[read_count++] = i;
    }
    return x;
  }
  // The end of a run: the records read exported (unless it failed) in the
  // order of their places in the heap, then all unread again.
  void export_read(lv_term_ref actions, bool failed) {
    if (read_count == 0) return;
    if (n <= 64) {
      // The places are distinct: a bit a place, read back in order (an
      // insertion sort here was a tenth of a run on 20 summands).
      uint64_t places = 0;
      for (int32_t k = 0; k < read_count; k++) places |= uint64_t{1} << pos[read[k]];
      int32_t k = 0;
      for (; places != 0; places &= places - 1) read[k++] = heap[__builtin_ctzll(places)];
      LV_ASSERT(k == read_count);
    } else {
      for (int32_t k = 1; k < read_count; k++) {
        int32_t i = read[k], m = k;
        for (; m > 0 && pos[read[m - 1]] > pos[i]; m--) read[m] = read[m - 1];
        read[m] = i;
      }
    }
    if (!failed) dvar_export_changed(env, d, read, read_count, actions);
    forget_reads();
  }
  // Also at a run's start, for a run left in the middle (an error raised
  // out of the export): its records are unread again.
  void forget_reads() {
    for (int32_t k = 0; k < read_count; k++) mark_unread(&d[read[k]]);
    read_count = 0;
  }

  // A disequation worked from the bounds alone (bounds_only: its terms,
  // slacks and partition are not kept): the sum of the fixed summands, and
  // the one unfixed summand, if one is left, loses the value that would
  // make the sum c. 3 entailed, 4 failed, 2 two or more unfixed.
  int not_equal_counted(const N& c) {
    N rest = c;
    int32_t open = -1;
    for (int32_t i = 0; i < n; i++) {
      lv_term lo, hi;
      bounds_of(i, &lo, &hi);
      if (lo != hi) {
        if (open >= 0) return 2;
        open = i;
      } else {
        rest = num::sub(env, rest, num::term(a[i], lo));
      }
    }
    if (open < 0) return num::sign(rest) == 0 ? 4 : 3;
    int64_t v;
    if (abs_a[open] == 1) {
      // No division for a unit coefficient (the usual one).
      if (!num::small(a[open] > 0 ? rest : num::sub(env, num::zero(), rest), &v)) return 3;  // no value of the domain
    } else {
      if (num::mod(rest, static_cast<uint64_t>(abs_a[open])) != 0) return 3;
      // rest is a multiple of a_open: the division is exact.
      if (num::div_floor(rest, a[open], &v) != 0) return 3;
    }
    return dvar_prune_interval(env, record(open), fd_make_small(v), fd_make_small(v)) < 0 ? 4 : 3;
  }

  // Whether fewer than two summands are unfixed, from their bounds.
  bool under_two_unfixed() const {
    int32_t open = 0;
    for (int32_t i = 0; i < n && open < 2; i++) {
      lv_term lo, hi;
      bounds_of(i, &lo, &hi);
      if (lo != hi) open++;
    }
    return open < 2;
  }

  // An inequation whose terms on the far side may be old (one_side): the
  // terms of summand i from its record, read now if not yet in this run.
  // True when they changed (the heap may have moved), false when they were
  // up to date already.
  bool sync_record(int32_t i) {
    if (d[i].set != DVAR_STALE) return false;
    dvar* x = record(i);
    N nmin, nmax;
    terms_of(i, x->min, x->max, &nmin, &nmax);
    if (num::compare(nmin, min_term[i]) == 0 && num::compare(nmax, max_term[i]) == 0) return false;
    push_undo(i);
    set_terms(i, nmin, nmax);
    return true;
  }

  // The terms of every unfixed summand from its bounds.
  void sync_terms() {
    for (int32_t i = 0; i < n; i++) {
      if (num::sign(span[i]) == 0) continue;
      lv_term lo, hi;
      bounds_of(i, &lo, &hi);
      N nmin, nmax;
      terms_of(i, lo, hi, &nmin, &nmax);
      if (num::compare(nmin, min_term[i]) != 0 || num::compare(nmax, max_term[i]) != 0) {
        push_undo(i);
        set_terms(i, nmin, nmax);
      }
    }
  }

  // Whether the propagator has work: on the summand of largest span.
  bool needs_propagation() {
    fd_solver_state* st = fd_state(env);
    if (st->pending_overflow != FD_OVERFLOW_NONE) return true;
    if (u == 0) return true;
    int ls = num::sign(le), gs = num::sign(ge);
    if (e == 4) return u < 2;
    if (e >= 7) {
      int w = e == 7 || e == 12 ? 0 : e == 8 || e == 11 ? 1 : 2;
      if (w == 0) return ls <= 0 || gs < 0;
      if (w == 1) return ls < 0 || gs <= 0;
      return ls < 0 || gs < 0 || (ls == 0 && gs == 0);
    }
    const N& s = span[heap[0]];
    int lc = num::compare(le, s), gc = num::compare(ge, s);
    switch (e) {
      case 1: return lc <= 0 || gs < 0;
      case 2: return lc < 0 || gs <= 0;
      case 3: return gcd_pending || lc < 0 || gc < 0;
      case 5: return gc <= 0 || ls < 0;
      case 6: return gc < 0 || ls <= 0;
      default: return false;
    }
  }

  // Narrows x_i so that the sum stays =< c (< c when strict): 0 failed, 1
  // pruned, 2 nothing to do.
  int prune_le(int32_t i, bool strict) {
    N s = strict ? num::sub(env, le, num::from(1)) : le;
    if (num::sign(s) < 0) return 0;
    N t = num::add(env, s, min_term[i]);
    int64_t q;
    int side = a[i] > 0 ? num::div_floor(t, a[i], &q) : num::div_ceil(t, a[i], &q);
    return narrow(i, side, num::infinite(t), q, a[i] > 0, true);
  }
  // The mirror: the sum stays >= c (> c when strict).
  int prune_ge(int32_t i, bool strict) {
    N s = strict ? num::sub(env, ge, num::from(1)) : ge;
    if (num::sign(s) < 0) return 0;
    N t = num::sub(env, s, max_term[i]);
    int64_t q;
    int side = a[i] > 0 ? num::div_ceil(t, -a[i], &q) : num::div_floor(t, -a[i], &q);
    return narrow(i, side, num::infinite(t), q, a[i] <= 0, false);
  }
  // q a new maximum (upper) or minimum of x_i, side -1/1 when it lies
  // below/above the small integers (infinite: it comes from an infinite
  // bound of another summand); le_side says which term changes.
  int narrow(int32_t i, int side, bool infinite, int64_t q, bool upper, bool le_side) {
    if (side != 0 && (upper ? side > 0 : side < 0)) {
      // Beyond every small integer on the open side: x_i's own bound, if it
      // has one, lies within them already; an infinite one stays, for the
      // values past the end that the sum may need (made the end, it would
      // prune the other summands of the answers that need them, silently).
      if (!infinite && e == LIN_EQ && past_from_other_side(i, upper)) {
        // Every value of x_i lies past the other end: an overflow, as
        // that side's own narrowing reports it.
        fd_set_overflow(env, upper ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
      }
      return 2;
    }
    if (side != 0) {
      // A bound past the small integers: left out, the overflow pending
      // (the propagation reports it unless it fails).
      fd_set_overflow(env, upper ? FD_OVERFLOW_INF : FD_OVERFLOW_SUP);
      return 2;
    }
    dvar* x = record(i);
    int r2 = upper ? dvar_fix_interval(env, x, FD_INF, fd_make_small(q)) : dvar_fix_interval(env, x, fd_make_small(q), FD_SUP);
    if (r2 < 0) return 0;
    if (r2 == 0) return 2;
    N nmin = min_term[i], nmax = max_term[i];
    N bound = num::term(a[i], le_side == (a[i] > 0) ? x->max : x->min);
    (le_side ? nmax : nmin) = bound;
    push_undo(i);
    set_terms(i, nmin, nmax);
    return 1;
  }

  // Relation =: whether the bound of x_i the other slack gives (its least
  // value for upper, else its greatest) lies past the far end of the small
  // integers.
  bool past_from_other_side(int32_t i, bool upper) const {
    int64_t q;
    if (upper == (a[i] > 0)) {
      N t = num::sub(env, ge, max_term[i]);
      int side = a[i] > 0 ? num::div_ceil(t, -a[i], &q) : num::div_floor(t, -a[i], &q);
      return upper ? side > 0 : side < 0;
    }
    N t = num::add(env, le, min_term[i]);
    int side = a[i] > 0 ? num::div_floor(t, a[i], &q) : num::div_ceil(t, a[i], &q);
    return upper ? side > 0 : side < 0;
  }

  // Relation =: the unfixed coefficients' gcd must divide c less the
  // fixed terms.
  bool gcd_check() {
    gcd_pending = 0;
    uint64_t g = 0;
    for (int32_t p = 0; p < u && g != 1; p++) {
      uint64_t x = static_cast<uint64_t>(abs_a[heap[p]]);
      while (x != 0) {
        uint64_t t = g % x;
        g = x;
        x = t;
      }
    }
    if (g <= 1) return true;
    N rest = le;
    for (int32_t p = 0; p < u; p++) rest = num::add(env, rest, min_term[heap[p]]);
    return num::mod(rest, g) == 0;
  }

  // Relation \= with one summand left: its one forbidden value goes.
  int not_equal() {
    if (u == 0) return num::sign(le) == 0 ? 4 : 3;
    if (u > 1) return 2;
    int32_t j = heap[0];
    N t = num::add(env, le, min_term[j]);
    if (num::mod(t, static_cast<uint64_t>(abs_a[j])) != 0) return 3;
    int64_t v;
    // t is a multiple of a_j: the division is exact.
    if (num::div_floor(t, a[j], &v) != 0) return 3;  // no small integer: no value of the domain
    int r2 = dvar_prune_interval(env, record(j), fd_make_small(v), fd_make_small(v));
    if (r2 < 0) return 4;
    return 3;
  }

  // Whether summand i's span exceeds the slack the relation uses.
  bool over(int32_t i) const {
    const N& s = span[i];
    switch (e) {
      case 1: return num::compare(s, le) >= 0;
      case 2: return num::compare(s, le) > 0;
      case 3: return num::compare(s, le) > 0 || num::compare(s, ge) > 0;
      case 5: return num::compare(s, ge) >= 0;
      default: return num::compare(s, ge) > 0;
    }
  }
  // The candidates: a pre-order walk of the heap from position p that
  // skips every subtree whose root does not exceed the slack.
  void collect(int32_t p, int64_t* count) {
    if (p >= u || !over(heap[p])) return;
    cand[(*count)++] = heap[p];
    collect(2 * p + 1, count);
    collect(2 * p + 2, count);
  }

  // The first summand in list order of the largest span.
  int32_t largest() const {
    int32_t best = heap[0];
    for (int32_t i = 0; i < n; i++)
      if (num::compare(span[i], span[best]) > 0 || (num::compare(span[i], span[best]) == 0 && i < best)) best = i;
    return best;
  }

  // One pruning of summand i for effective relation e: 0 failure.
  int prune_for(int32_t i) {
    int r2 = 2;
    switch (e) {
      case 1: r2 = prune_le(i, true); break;
      case 2: r2 = prune_le(i, false); break;
      case 5: r2 = prune_ge(i, true); break;
      case 6: r2 = prune_ge(i, false); break;
      case 3:
        if (num::compare(le, span[i]) < 0) r2 = prune_le(i, false);
        if (r2 != 0 && num::compare(ge, span[i]) < 0) r2 = prune_ge(i, false);
        break;
    }
    return r2;
  }

  // Relation = with two summands left, both of coefficient 1 or -1 (the
  // fixed-count variants): a_i x_i + a_j x_j = c', so x_i = a_i c' - a_i a_j x_j
  // takes exactly the values the other's domain leaves it, and the other
  // then those it leaves (one round: the map is one to one). Done when
  // both domains are finite and their images small integers. 0 failed.
  int unit_pair() {
    int32_t i = heap[0], j = heap[1];
    if (abs_a[i] != 1 || abs_a[j] != 1) return 2;
    N rest = num::add(env, num::add(env, le, min_term[i]), min_term[j]);
    int64_t c;
    if (!num::small(rest, &c)) return 2;
    for (int32_t k = 0; k < 2; k++) {
      int32_t p = k == 0 ? i : j, q = k == 0 ? j : i;
      const dvar* x = &d[q];
      if (!fd_is_small(x->min) || !fd_is_small(x->max)) return 2;
      __int128 shift = static_cast<__int128>(a[p]) * c;
      bool reflect = a[p] * a[q] > 0;
      __int128 lo = reflect ? shift - fd_small_value(x->max) : shift + fd_small_value(x->min);
      __int128 hi = reflect ? shift - fd_small_value(x->min) : shift + fd_small_value(x->max);
      if (lo < FD_SMALL_MIN || hi > FD_SMALL_MAX || shift < FD_SMALL_MIN || shift > FD_SMALL_MAX) return 2;
      lv_term t = fd_make_small(static_cast<int64_t>(shift));
      fdset sq = dvar_get_set(env, &d[q]);
      int r = dvar_fix_set(env, &d[p], reflect ? fdset_reflect(env, sq, t) : fdset_add_constant(env, sq, t));
      if (r < 0) return 0;
      if (r > 0) {
        N nmin, nmax;
        terms_of(p, d[p].min, d[p].max, &nmin, &nmax);
        push_undo(p);
        set_terms(p, nmin, nmax);
      }
    }
    return 1;
  }

  // The whole sum at its limit fixes every unfixed summand (the 64-bit
  // variant): 3 done, 4 failed, 2 not at the limit.
  int whole_sum() {
    int ls = num::sign(le), gs = num::sign(ge);
    bool at_min = false, at_max = false;
    switch (e) {
      case 1: if (ls <= 0) return 4; at_min = num::compare(le, num::from(1)) == 0; break;
      case 2: if (ls < 0) return 4; at_min = ls == 0; break;
      case 3:
        if (ls < 0 || gs < 0) return 4;
        at_min = ls == 0;
        at_max = !at_min && gs == 0;
        break;
      case 5: if (gs <= 0) return 4; at_max = num::compare(ge, num::from(1)) == 0; break;
      case 6: if (gs < 0) return 4; at_max = gs == 0; break;
      default: return 2;
    }
    if (!at_min && !at_max) return 2;
    for (int32_t p = 0; p < u; p++) {
      int32_t i = heap[p];
      dvar* x = record(i);
      lv_term v = at_min ? (a[i] > 0 ? x->min : x->max) : (a[i] > 0 ? x->max : x->min);
      if (dvar_fix_interval(env, x, v, v) < 0) return 4;
    }
    return 3;
  }
};

template <typename N>
void destroy_block(void* p) {
  auto* b = static_cast<block<N>*>(p);
  const lv_foreign_env* env = b->env;
  fd_rt::free_globrefs(env, b->refs);
  if (b->undo != nullptr) fd_free(env, b->undo);
  if (b->snap_head != nullptr) fd_free(env, b->snap_head);
  if (b->snap_cells != nullptr) fd_free(env, b->snap_cells);
  fd_free(env, b);
}

// The daemon of a disequation that only counts its unfixed summands
// (counts_only). A function of its own: it runs at every fixing of a
// summand, and the frame of the other daemon costs more than its count.
// The counting daemon's propagator: queued already, it has nothing for it;
// and the count, which only reads, is made during the wake-up.
void idle_while_queued(const lv_foreign_env* env, lv_term_ref propagator) {
  lv_term p = fd_deref(fd_termref(env, propagator));
  fd_set_item_flags(p, fd_item_flags(p) | FD_PROP_IDLE_QUEUED | FD_PROP_DAEMON_AT_WAKE);
}

template <typename N>
int64_t counting_daemon(lv_foreign_env* env, void* p, lv_term*, lv_term* propagator) {
  auto* b = static_cast<block<N>*>(p);
  // Its propagator queued already (another summand's daemon did): the
  // count could only ask for that again.
  if (fd_item_flags(fd_deref(*propagator)) & FD_PROP_QUEUED) return 1;
  if (fd_state(env)->pending_overflow != FD_OVERFLOW_NONE) return 1;
  return b->under_two_unfixed() ? 1 : 2;
}

template <typename N>
int64_t daemon(lv_foreign_env* env, void* p, lv_term* cell, lv_term* propagator) {
  auto* b = static_cast<block<N>*>(p);
  typedef lin_num<N> num;
  LV_ASSERT(!b->counts_only);
  lv_term state = fd_mutable_value(fd_arg(fd_deref(*propagator), 1));
  int64_t slots = fd_small_value(fd_deref(fd_arg(state, 5)));
  b->enter(slots, fd_older_than_choice(fd_engine_of(env), fd_struct_cells(state)));
  int64_t pair = (reinterpret_cast<char*>(cell) - reinterpret_cast<char*>(b->refs)) / (2 * sizeof(fd_termref_slot));
  if (pair > 0) {
    int32_t i = static_cast<int32_t>(pair - 1);
    lv_term lo, hi;
    b->bounds_of(i, &lo, &hi);
    N nmin, nmax;
    b->terms_of(i, lo, hi, &nmin, &nmax);
    if (num::compare(nmin, b->min_term[i]) != 0 || num::compare(nmax, b->max_term[i]) != 0) {
      b->push_undo(i);
      b->set_terms(i, nmin, nmax);
    }
  }
  // The undo depth is written (into a copy of the state when older than
  // the newest choicepoint) only when it moved.
  if (b->depth() != slots) {
    int copied;
    lv_term* cells = fd_struct_cells(fd_mutable_copy(env, propagator, &copied, 0));
    if (!copied) cells[7] = fd_make_small(fd_small_value(fd_deref(cells[7])) - 1);
    cells[5] = fd_make_small(b->depth());
  }
  if (!b->b_constant) b->recompute_e();
  return b->needs_propagation() ? 1 : 2;
}

// The right-hand side of the state.
template <typename N>
N rhs(lv_term state) {
  if constexpr (sizeof(N) == sizeof(int64_t)) {
    return fd_small_value(fd_deref(fd_arg(state, 3)));
  } else {
    fd_int192 c = lin_num<fd_int192>::zero();  // the state was checked at the first call
    fd_int192_ops::from_term(fd_arg(state, 3), &c);
    return c;
  }
}

// The first call: the block from the state's list, the daemons (or for a
// fixed-count variant the propagator itself) attached: on every summand
// and on B's value.
template <typename N>
block<N>* create(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref goal, bool loop, bool fixed, bool boolean) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  int64_t n = 0;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]))
    if (fd_small_value(fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 1))) != 0) n++;
  size_t size = sizeof(block<N>) + static_cast<size_t>(n) * (sizeof(dvar) + 3 * sizeof(N) + 3 * sizeof(int64_t) +
                                                             4 * sizeof(int32_t));
  auto* b = static_cast<block<N>*>(fd_new_handle_block(env, size, fd_arg(state, 6), 0));
  *b = block<N>{};
  b->destroy = destroy_block<N>;
  b->daemon = fixed ? nullptr : daemon<N>;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  char* arrays = reinterpret_cast<char*>(b + 1);
  b->d = reinterpret_cast<dvar*>(arrays);
  b->min_term = reinterpret_cast<N*>(b->d + n);
  b->max_term = b->min_term + n;
  b->span = b->max_term + n;
  b->a = reinterpret_cast<int64_t*>(b->span + n);
  b->abs_a = b->a + n;
  b->last_entry = b->abs_a + n;
  b->cand = reinterpret_cast<int32_t*>(b->last_entry + n);
  b->heap = b->cand + n;
  b->pos = b->heap + n;
  b->read = b->pos + n;
  b->loop = loop;
  b->fixed = fixed;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * n + 2));

  state = fd_deref(fd_termref(env, new_state));
  b->r = static_cast<int32_t>(fd_small_value(fd_deref(fd_arg(state, 2))) & 7);
  lv_term pair = fd_deref(fd_arg(state, 4));
  b->refs[0].term = fd_deref(fd_arg(pair, 2));
  b->refs[1].term = fd_deref(fd_arg(pair, 1));
  int64_t i = 0;
  for (lv_term l = fd_deref(fd_arg(state, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term t = fd_deref(fd_list_cells(l)[0]);
    int64_t a = fd_small_value(fd_deref(fd_arg(t, 1)));
    if (a == 0) continue;  // a summand that is always 0
    b->a[i] = a;
    b->abs_a[i] = a < 0 ? -a : a;
    b->last_entry[i] = -1;
    b->refs[2 + 2 * i].term = fd_deref(fd_arg(t, 3));
    b->refs[3 + 2 * i].term = fd_deref(fd_arg(t, 2));
    i++;
  }
  fd_struct_cells(state)[1] = FD_NIL;
  for (i = 0; i < n; i++) dvar_init(env, &b->d[i], b->attr_ref(i), b->var_ref(i));
  b->recompute(rhs<N>(state));
  b->b_constant = fd_is_small(b->refs[1].term);

  const fd_solver_state* st = fd_state(env);
  lv_term val = st->functors[FD_F_VAL_1];
  if (fixed) {
    dvar_attach_daemon_simple_bounds(env, &b->b, goal, val, 0);
    // A disequation with B constant and three summands has work only once
    // fewer than two are open: daemons on their values count them (as the
    // incremental variant's do) instead of queuing it at every fixing.
    b->bounds_only = b->b_constant && b->e == LIN_NE;
    b->counts_only = b->bounds_only && n >= 3;
    if (b->counts_only) {
      b->daemon = counting_daemon<N>;
      idle_while_queued(env, goal);
      for (i = 0; i < n; i++) dvar_attach_daemon(env, &b->d[i], b, goal, val, 0);
      for (i = 0; i < n; i++) b->mark_unread(&b->d[i]);
      return b;
    }
    // An equation of summands of coefficient 1 or -1 watches whole domains,
    // for the two summands left at the end.
    bool unit = true;
    for (i = 0; i < n; i++) unit = unit && b->abs_a[i] == 1;
    for (i = 0; i < n; i++) {
      // The event is chosen once, from the relation at this moment and
      // the coefficient's sign.
      bool up = b->a[i] >= 0;
      lv_term event = st->functors[FD_F_MINMAX_1];
      if (boolean || b->e == LIN_NE) event = val;
      else if (b->r == LIN_EQ && unit && n >= 2) event = fd_functor(FD_ATOM_DOM, 1);
      else if (b->e == LIN_LT || b->e == LIN_LE) event = st->functors[up ? FD_F_MIN_1 : FD_F_MAX_1];
      else if (b->e == LIN_GT || b->e == LIN_GE) event = st->functors[up ? FD_F_MAX_1 : FD_F_MIN_1];
      dvar_attach_daemon_simple(env, &b->d[i], goal, event, 0);
    }
    // A disequation's runs read its records only where they prune.
    if (b->bounds_only)
      for (i = 0; i < n; i++) b->mark_unread(&b->d[i]);
  } else {
    dvar_attach_daemon_bounds(env, &b->b, b, goal, val, 0);
    // A disequation with B already 1 stays one: it looks only at fixed
    // summands (the last unfixed one loses the value the others leave), so
    // its daemons wake on values. The terms of an unfixed summand then keep
    // the bounds it had at creation, which the disequation never reads.
    // With B constant, an inequation's slack moves only with one bound of
    // each summand (the minimum of a positive summand under =< or <).
    b->one_side = b->b_constant && b->e != LIN_NE && b->e != LIN_EQ;
    b->counts_only = b->b_constant && b->e == LIN_NE;
    b->bounds_only = b->counts_only;
    if (b->counts_only) {
      b->daemon = counting_daemon<N>;
      idle_while_queued(env, goal);
    }
    for (i = 0; i < n; i++) {
      lv_term event = b->e == LIN_NE ? val : st->functors[FD_F_MINMAX_1];
      if (b->one_side) {
        bool up = b->a[i] >= 0, le_side = b->e == LIN_LT || b->e == LIN_LE;
        event = st->functors[up == le_side ? FD_F_MIN_1 : FD_F_MAX_1];
      }
      dvar_attach_daemon(env, &b->d[i], b, goal, event, 0);
    }
    for (i = 0; i < n; i++) b->mark_unread(&b->d[i]);
  }
  return b;
}

template <typename N>
int run(lv_foreign_env* env, lv_term_ref new_state, lv_term_ref actions, lv_term_ref goal, bool loop, bool fixed,
        bool boolean, bool copied) {
  typedef lin_num<N> num;
  lv_term state = fd_deref(fd_termref(env, new_state));
  lv_term handle = fd_deref(fd_arg(state, 6));
  block<N>* b;
  if (fd_is_ref(handle)) {
    b = create<N>(env, new_state, goal, loop, fixed, boolean);
    if (b->bounds_only) {
      lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
      cells[2] = fd_make_small(fd_small_value(fd_deref(cells[2])) | LIN_STATE_CONSTANT);
    }
  } else {
    b = static_cast<block<N>*>(fd_handle_pointer(handle));
    if (fixed && !b->bounds_only) {
      b->recompute(rhs<N>(state));
    } else if (!fixed) {
      b->enter(fd_small_value(fd_deref(fd_arg(state, 5))), copied);
      if (!b->b_constant) b->recompute_e();
    }
  }
  if (b->bounds_only) {
    // Its records are read only where it prunes, as the incremental
    // variants' are; its undo depth stays 0.
    b->forget_reads();
    state = fd_deref(fd_termref(env, new_state));  // creating the block may have moved it
    int status = b->not_equal_counted(rhs<N>(state));
    b->export_read(actions, status == 4);
    // Written only where it is not 0 yet (the first call's): a later call
    // runs on the state itself, not a copy (LIN_STATE_CONSTANT).
    lv_term* cells = fd_struct_cells(fd_deref(fd_termref(env, new_state)));
    if (!b->fixed && cells[5] != fd_make_small(0)) cells[5] = fd_make_small(0);
    return status;
  }
  int status = 2;
  // The records to export: those unfixed at the start (every one for a
  // fixed-count variant).
  int32_t u0 = b->fixed ? b->n : b->u;
  if (b->e >= 7) {
    // B open: the slacks may decide it.
    int v = lin_decide(b->e, num::sign(b->le), num::sign(b->ge));
    if (v >= 0) {
      if (!dvar_fix_value_and_export(env, &b->b, v, actions, 0)) status = 4;
      else status = 3;
    }
    u0 = 0;  // nothing to export
  } else {
    if (!b->fixed) b->forget_reads();
    // The collecting variant brings every term up to date first; the
    // looping one each summand it comes to, at the top of the heap, where
    // an old term would make its span look larger than it is.
    if (b->one_side && !loop) b->sync_terms();
    if (b->e == LIN_NE) {
      status = loop && num::sign(b->le) == 0 && num::sign(b->ge) == 0 ? 4 : b->not_equal();
    } else if (b->u > 0) {
      if (loop) {
        status = b->whole_sum();
        if (status == 2) {
          int64_t budget = 2 * static_cast<int64_t>(b->u);
          bool spent = true;
          for (; budget > 0; budget--) {
            if (b->u == 0) {
              spent = false;
              break;
            }
            int32_t i = b->fixed ? b->largest() : b->heap[0];
            if (b->one_side && b->sync_record(i)) {
              budget++;  // a summand read, none pruned
              continue;
            }
            if (!b->over(i)) {
              spent = false;
              break;
            }
            if (b->e == LIN_EQ && b->gcd_pending && !b->gcd_check()) {
              status = 4;
              break;
            }
            if (b->prune_for(i) == 0) {
              status = 4;
              break;
            }
          }
          if (status == 2) {
            status = lin_status(b->e, num::sign(b->le), num::sign(b->ge), b->u);
            if (status == 2 && spent && b->needs_propagation()) fd_propagator_clear_marks(env, goal);
          }
        }
      } else {
        int64_t count = 0;
        if (b->fixed) {
          // Summands in list order, the fixed ones skipped.
          for (int32_t i = 0; i < b->n; i++)
            if (num::sign(b->span[i]) != 0 && b->over(i)) b->cand[count++] = i;
        } else {
          b->collect(0, &count);
        }
        for (int64_t k = 0; k < count && status != 4; k++) {
          if (b->e == LIN_EQ && b->gcd_pending && !b->gcd_check()) status = 4;
          else if (b->prune_for(b->cand[k]) == 0) status = 4;
        }
      }
    }
    if (status == 2 && b->fixed && b->e == LIN_EQ && b->u == 2 && b->unit_pair() == 0) status = 4;
    if (status == 2 && b->e != LIN_NE) status = lin_status(b->e, num::sign(b->le), num::sign(b->ge), b->u);
    if (status == 2 && !loop && b->needs_propagation()) fd_propagator_clear_marks(env, goal);
  }
  if (b->fixed) {
    if (status != 4) dvar_export_changed(env, b->d, b->heap, u0, actions);
  } else {
    b->export_read(actions, status == 4);
  }
  if (!b->fixed) {
    state = fd_deref(fd_termref(env, new_state));
    fd_struct_cells(state)[5] = fd_make_small(b->depth());
  }
  return status;
}

}  // namespace

int lin_run(lv_foreign_env* env, lv_term_ref state, lv_term_ref new_state, lv_term_ref actions, lv_term_ref goal,
            lin_variant variant, int) {
  // Whether the call's start copied the state (it was older than the
  // newest choicepoint).
  bool c = fd_deref(fd_termref(env, state)) != fd_deref(fd_termref(env, new_state));
  switch (variant) {
    case LIN_GENERIC: return run<fd_int192>(env, new_state, actions, goal, false, false, false, c);
    case LIN_M_K04: return run<fd_int192>(env, new_state, actions, goal, false, true, false, c);
    case LIN_K15: return run<int64_t>(env, new_state, actions, goal, true, false, false, c);
    case LIN_M_K15: return run<int64_t>(env, new_state, actions, goal, true, true, false, c);
    // The 0/1 variants: the 64-bit machinery, whose heap on spans (|a_i|
    // for an open 0/1 variable) gives the summand of largest span first and
    // whose whole-sum rule fixes a sum at its limit at once.
    case LIN_K23:
    case LIN_K67: return run<int64_t>(env, new_state, actions, goal, true, false, true, c);
    case LIN_M_K23:
    case LIN_M_K67: return run<int64_t>(env, new_state, actions, goal, true, true, true, c);
  }
  return 2;
}
