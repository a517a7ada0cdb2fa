// The collector's roots: registering, marking from and threading them.
//
// Root words are checked before they are followed. A permanent variable
// that the code walk counts live may not have been written yet by the
// running clause, an argument register or a term-reference slot above the top may
// hold anything, and C code may have left a word behind: such a word may
// point anywhere. A root word is followed only when it points into the
// collected part at something that is there (lv_gc_valid_pointer: a cell
// that is no box word, a pair of them, a whole structure or box) or is a
// reference into the live local stack (that cell becomes a root in turn).
// A word that points into the collected part at something else cannot be a
// live term; it is replaced by [] so that it is not threaded later. Stale
// words that pass the check keep what they point at alive and are moved with
// it, which is harmless.
//
// The chains of environment frames are walked to their ends, not only down
// to the segment: a clause may write a permanent variable for the first time
// after a choicepoint that protects its frame was made; that write is not
// trailed, yet the frame lies below the segment.
//
// Local-stack cells that are roots are registered by setting their MARK bit
// (the local stack is never marked otherwise); marking and threading then
// scan the local part of the map, so that a cell reached by several paths
// (two frame chains, the trail) is threaded once. Older heap cells met on
// the trail are deduplicated the same way.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/errors.h"
#include "core/fault.h"
#include "core/fd_hooks.h"
#include "core/gc_internal.h"
#include "core/gc_queue.h"
#include "core/termrefs.h"
#include "core/value_trail.h"
#include "lvio/cpu_features.h"
#include "machine/instructions.h"
#include "store/live_permanents.h"
#include "store/static_code.h"
#include "store/try_record.h"

namespace {

// Argument registers, the culprit and the argument-vector pointer are
// handled in 16-byte scratch slots (their relocation flag in the second
// word) and copied back after the slide.
constexpr unsigned SCRATCH_CULPRIT = LV_X_REGISTERS;
constexpr unsigned SCRATCH_ARG_VECTOR = LV_X_REGISTERS + 1;
lv_termref_slot scratch[LV_X_REGISTERS + 2];
bool arg_vector_scratched;


// The choicepoints of the segment, from B down to marked_choice.
template <typename F>
void for_each_segment_choice(const lv_gc_state& g, F f) {
  for (lv_term* b = g.w->B;; b = lv_choice_prev(b)) {
    f(b);
    if (b == g.marked || lv_choice_prev(b) >= g.w->choice_base) break;
  }
}

lv_term* choice_args_end(lv_term* b) {
  return reinterpret_cast<lv_term*>(reinterpret_cast<char*>(b) + lv_choice_view(b)->size());
}

bool in_local(const lv_worker* w, const lv_term* p) { return p >= w->local_base && p < w->local_top; }
bool in_older_heap(const lv_gc_state& g, const lv_term* p) { return p >= g.w->area_start && p < g.base; }

// Registers a local cell as a root, and the local cells its reference chain
// runs through.
void register_local(lv_gc_state& g, lv_term* c) {
  lv_worker* w = g.w;
  while (in_local(w, c) && !lv_gc_marked(w, c)) {
    lv_gc_bits_or(w, c, LV_GC_MARK);
    lv_term v = *c;
    if (!lv_is_ref(v) || lv_ref_cell(v) == c) return;
    c = lv_ref_cell(v);
  }
}

// Variable shunting: the end of the reference chain that starts with v, as
// far as the chain runs through collected cells whose binding nothing can
// undo or overwrite: not trailed (flagged by the caller, with the arguments
// that setarg/3 changed under a choicepoint), not attributed variables, not
// a mutable's value.
lv_term shunted(const lv_gc_state& g, lv_term v) {
  const lv_worker* w = g.w;
  while (lv_is_ref(v)) {
    lv_term* x = lv_ref_cell(v);
    if (!lv_gc_collected(g, x)) break;
    lv_term xv = *x;
    if (xv == v || lv_gc_bits(w, x) != 0) break;
    if (x > w->area_start && (x[-1] == LV_ATTVAR_MARKER || x[-1] == LV_FUNCTOR_MUTABLE_2)) break;
    v = xv;
  }
  return v;
}

// A root cell in the marking phase: a reference into the local stack
// registers that cell; a word that points into the collected part is
// followed when valid and replaced otherwise.
void mark_root(lv_gc_state& g, lv_term* cell) {
  lv_term v = *cell;
  if (lv_is_atomic(v)) return;
  if (lv_is_ref(v) && in_local(g.w, lv_ref_cell(v))) {
    register_local(g, lv_ref_cell(v));
    return;
  }
  if (!lv_gc_points_in(g, v)) return;
  if (lv_gc_valid_pointer(g, v))
    lv_gc_mark_from(g, v);
  else
    *cell = LV_ATOM_NIL;
}

// A root cell in the threading phase. Its target was marked from it; the
// MARK test only guards against a root that changed in between.
void thread_root(lv_gc_state& g, lv_term* cell) {
  lv_term v = *cell;
  if (!lv_gc_points_in(g, v)) return;
  lv_term* t = lv_gc_target(v);
  if (lv_gc_marked(g.w, t))
    lv_gc_thread(g.w, cell, t);
  else
    *cell = LV_ATOM_NIL;
}

// The roots outside the stacks and the saved registers, for one phase.
template <typename F>
void for_each_plain_root(lv_gc_state& g, F f) {
  lv_worker* w = g.w;
  for (int32_t i = 0; i < w->termref_capacity; i++) f(&w->termrefs[i].term);
  lv_for_each_registered_slot([&](lv_termref_slot* s) { f(&s->term); });
  for (lv_termref_slot& s : scratch) f(&s.term);
  for_each_segment_choice(g, [&](lv_term* b) {
    for (lv_term* a = lv_choice_view(b)->args; a < choice_args_end(b); a++) f(a);
  });
}

// Results of the code walk by continuation, for one environment pass.
lv_permanents_memo permanents_memo;

// Walks one chain of environment frames, from frame e that continues at cp,
// registering the permanent variables inside each frame's live size that
// the code walk finds live at the frame's continuation (a dead one may hold
// a stale word). The frame under a handler frame (one whose continuation is
// a shared KONTINUE stub) was interrupted in the middle of its clause, past
// its continuation: all of its variables count. (The collector runs at calls
// and under handler frames; code that makes room in the middle of a clause
// must first let E continue at a shared stub of its frame's size, as
// lv_push_handler_frame does.) The first word of a walked frame gets the
// FIRST bit: a later chain that reaches it registers that
// frame's variables for its own continuation and stops there, since the
// frames below are the same.
void walk_frames(lv_gc_state& g, lv_term* e, const uint32_t* cp) {
  lv_worker* w = g.w;
  bool interrupted = false;
  while (e > w->local_base && e < w->local_top) {
    lv_term* end = e + lv_gc_frame_bytes(cp) / 8;
    if (end > w->local_top) end = w->local_top;
    lv_live_permanents live;
    if (interrupted) {
      live.all = true;
    } else {
      lv_code_live_permanents(cp, &live, &permanents_memo);
    }
    for (lv_term* y = e + LV_FRAME_Y; y < end; y++)
      if (lv_permanent_live(live, static_cast<uint64_t>(y - (e + LV_FRAME_Y)))) register_local(g, y);
    if ((lv_gc_bits(w, e) & LV_GC_FIRST) != 0) return;
    lv_gc_bits_or(w, e, LV_GC_FIRST);
    interrupted = cp != nullptr && cp[0] == lv_opcode(LV_OP_KONTINUE) && lv_is_shared_continuation_stub(cp);
    cp = lv_frame_view(e)->continuation();
    e = lv_frame_view(e)->previous();
  }
}

// Clears the bits of the given kind from the local part of the map: the
// cells that share a map byte with a cell outside the part one by one, the
// rest a whole byte at a time (the local stack of a deep recursion holds
// millions of cells).
void clear_local_bits(lv_worker* w, unsigned bits) {
  lv_term* c = w->local_base;
  for (; c < w->local_top && ((c - w->area_start) & 3) != 0; c++) lv_gc_bits_clear(w, c, bits);
  uint64_t bytes = static_cast<uint64_t>(w->local_top - c) / 4;
  uint8_t* map = reinterpret_cast<uint8_t*>(w->local_end) + ((c - w->area_start) >> 2);
  auto keep = static_cast<uint8_t>(~(bits * 0x55u));
  for (uint64_t k = 0; k < bytes; k++) map[k] &= keep;
  for (c += 4 * bytes; c < w->local_top; c++) lv_gc_bits_clear(w, c, bits);
}

// Calls f on every cell of [lo, hi) registered as a root (its MARK bit); in
// the threading phase it also clears the registration. Map bytes that are
// all 0 are stepped over 8 at a time.
template <typename F>
void for_each_registered(lv_worker* w, lv_term* lo, lv_term* hi, bool clear, F f) {
  const uint8_t* map = reinterpret_cast<const uint8_t*>(w->local_end);
  for (lv_term* c = lo; c < hi; c++) {
    uint64_t i = static_cast<uint64_t>(c - w->area_start);
    if ((i & 31) == 0 && hi - c >= 32) {
      uint64_t bits;
      std::memcpy(&bits, map + (i >> 2), sizeof bits);
      if (bits == 0) {
        c += 31;
        continue;
      }
    }
    if ((i & 3) == 0 && map[i >> 2] == 0) {
      c += 3;
      continue;
    }
    if (!lv_gc_marked(w, c)) continue;
    if (clear) lv_gc_bits_clear(w, c, LV_GC_MARK);
    f(c);
  }
}

// The registered local roots.
template <typename F>
void for_each_local_root(lv_worker* w, bool clear, F f) {
  for_each_registered(w, w->local_base, w->local_top, clear, f);
}

// Walks the trail entries of the segment: plain(entry) for a plain entry,
// value(entry) for a value-trail entry.
template <typename P, typename V>
void for_each_entry(const lv_gc_state& g, P plain, V value) {
  for (lv_term* p = g.trail_lo; p < g.w->TR;) {
    lv_term v = *p;
    if (v == 0) {
      p++;
    } else if (lv_value_entry_start(v)) {
      value(p);
      p += 3;
    } else {
      plain(p);
      p++;
    }
  }
}

// Whether one of the eight cells at p may be a box header: a negative word
// with tag 111 (an attributed-variable marker passes too; the caller tests
// the cells one by one then). A word's top bit ANDed with its three low bits
// shifted up to the top is set exactly then; two words at a time where
// SSE2 is there (the scan runs over the whole collected part).
bool any_box_start8(const lv_term* p) {
  static_assert(LV_TAG_ATOM == 7);
#if defined(__SSE2__)
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < 8; i += 2) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i t = _mm_and_si128(_mm_and_si128(v, _mm_slli_epi64(v, 61)), _mm_and_si128(_mm_slli_epi64(v, 62), _mm_slli_epi64(v, 63)));
    any = _mm_or_si128(any, t);
  }
  return _mm_movemask_pd(_mm_castsi128_pd(any)) != 0;
#else
  uint64_t any = 0;
  for (int i = 0; i < 8; i++) any |= p[i] & (p[i] << 61) & (p[i] << 62) & (p[i] << 63);
  return (any >> 63) != 0;
#endif
}

#if defined(__x86_64__)
// The loop of lv_gc_scan_collected over groups of eight cells with no box
// header, four words a compare with AVX2: a word is negative with tag 111
// exactly when its sign bit survives the AND with its compare of the three
// low bits against 111.
[[gnu::target("avx2")]] lv_term* skip_boxless_avx2(lv_term* p, const lv_term* top) {
  const __m256i low = _mm256_set1_epi64x(7);
  while (top - p >= 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
    __m256i ta = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(a, low), low), a);
    __m256i tb = _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(b, low), low), b);
    if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(ta, tb))) != 0) break;
    p += 8;
  }
  return p;
}
#endif

// The first group of eight cells from p on that may hold a box header, or
// the place fewer than eight cells before top.
lv_term* skip_boxless(lv_term* p, const lv_term* top) {
#if defined(__x86_64__)
  if (lvio_cpu_has_avx2()) return skip_boxless_avx2(p, top);
#endif
  while (top - p >= 8 && !any_box_start8(p)) p += 8;
  return p;
}

}  // namespace

uint64_t lv_gc_frame_bytes(const uint32_t* cp) {
  if (cp == nullptr) return 0;
  int64_t size = static_cast<int32_t>(cp[-1]);
  if (size == 0) std::memcpy(&size, reinterpret_cast<const char*>(cp) - 12, sizeof size);
  size &= ~int64_t{1};  // the examined bit of the code walk
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

void lv_gc_scan_collected(lv_gc_state& g, bool shunt) {
  lv_worker* w = g.w;
  if (shunt) {
    // Trailed cells: a binding that backtracking undoes is not shunted.
    auto flag = [&](lv_term* c) {
      if (lv_gc_collected(g, c)) lv_gc_bits_or(w, c, LV_GC_FIRST);
    };
    for_each_entry(
        g, [&](lv_term* p) { flag(lv_ref_cell(*p)); },
        [&](lv_term* p) {
          if (lv_argument_entry(p)) flag(lv_argument_entry_cell(p));
        });
  }
  for (lv_term* p = g.base; p < g.top;) {
    lv_term v = *p;
    if (lv_heap_box_start(v)) {
      uint64_t cells = lv_heap_item_cells(v);
      if (cells > static_cast<uint64_t>(g.top - p) || p[cells - 1] != v) LV_raise_fault("GC: a box without its trailer");
      static_assert(LV_GC_BOX_BODY == 3);
      if (cells == 3) {
        // A float's or a small integer's box: two words to flag.
        lv_gc_bits_or(w, p + 1, LV_GC_BOX_BODY);
        lv_gc_bits_or(w, p + 2, LV_GC_BOX_BODY);
      } else {
        lv_gc_bits_fill(w, p + 1, cells - 1, true);
      }
      p += cells;
      continue;
    }
    if (shunt) {
      if (lv_is_ref(v) && lv_ref_cell(v) != p) *p = shunted(g, v);
      p++;
      continue;
    }
    // Without shunting only boxes matter: past a cell that starts none,
    // eight cells at a time are tested for a box header without a branch
    // per cell, then the cells up to the header are stepped over.
    p++;
    p = skip_boxless(p, g.top);
    lv_term* end = g.top - p >= 8 ? p + 8 : g.top;
    while (p < end && !lv_heap_box_start(*p)) p++;
  }
}

void lv_gc_environment_pass(lv_gc_state& g, bool shunt) {
  lv_worker* w = g.w;
  lv_permanents_memo_clear(&permanents_memo);
  walk_frames(g, w->E, w->CP);
  for_each_segment_choice(
      g, [&](lv_term* b) { walk_frames(g, lv_choice_view(b)->saved_e(), lv_choice_view(b)->saved_cp()); });
  clear_local_bits(w, LV_GC_FIRST);
  if (!shunt) return;
  auto shunt_root = [&](lv_term* cell) {
    lv_term v = *cell;
    if (lv_is_ref(v) && lv_gc_points_in(g, v) && lv_gc_valid_pointer(g, v)) *cell = shunted(g, v);
  };
  for_each_local_root(w, false, shunt_root);
  for_each_segment_choice(g, [&](lv_term* b) {
    for (lv_term* a = lv_choice_view(b)->args; a < choice_args_end(b); a++) shunt_root(a);
  });
  // Take the trailed flags off again.
  auto unflag = [&](lv_term* c) {
    if (lv_gc_collected(g, c) && lv_gc_bits(w, c) == LV_GC_FIRST) lv_gc_bits_clear(w, c, LV_GC_FIRST);
  };
  for_each_entry(
      g, [&](lv_term* p) { unflag(lv_ref_cell(*p)); },
      [&](lv_term* p) {
        if (lv_argument_entry(p)) unflag(lv_argument_entry_cell(p));
      });
}

bool lv_gc_register_gap(lv_gc_state& g, lv_term* lo) {
  lv_worker* w = g.w;
  lv_term* p = lo;
  // Term groups: a box, a structure (its functor word and arguments), an
  // attributed variable (the marker and three cells); anything else is a
  // cell of its own. No group may run past the base. A list pair has no
  // header to tell it by: one whose tail lies at the base is kept by
  // marking from that cell (lv_gc_mark_roots).
  bool whole = true;
  while (p < g.base) {
    lv_term v = *p;
    uint64_t left = static_cast<uint64_t>(g.base - p);
    if (lv_heap_box_start(v)) {
      uint64_t cells = lv_heap_item_cells(v);
      if (cells > left || p[cells - 1] != v) {
        whole = false;
        break;
      }
      p += cells;
      continue;
    }
    if ((v == LV_ATTVAR_MARKER && left < 4) || (lv_is_functor_word(v) && lv_functor_arity(v) >= left)) {
      whole = false;
      break;
    }
    if (lv_gc_points_in(g, v)) lv_gc_bits_or(w, p, LV_GC_MARK);
    p++;
  }
  if (whole) {
    g.gap_lo = lo;
    g.gap_hi = g.base;
    return true;
  }
  // Not whole groups: the registrations are taken back.
  lv_gc_bits_fill(w, lo, static_cast<uint64_t>(p - lo), false);
  return false;
}

void lv_gc_mark_roots(lv_gc_state& g) {
  lv_worker* w = g.w;
  // The trail: older cells bound since the segment began hold roots, as do
  // the old values that backtracking restores; a bound attributed variable
  // of the collected part stays alive for the woken-goal scan.
  for_each_entry(
      g,
      [&](lv_term* p) {
        lv_term* c = lv_ref_cell(*p);
        if (lv_gc_collected(g, c)) {
          if (c > w->area_start && c[-1] == LV_ATTVAR_MARKER) lv_gc_mark_from(g, lv_make_ref(c));
        } else if (in_older_heap(g, c)) {
          if (lv_gc_points_in(g, *c) && !lv_gc_marked(w, c)) {
            lv_gc_bits_or(w, c, LV_GC_MARK);
            lv_gc_mark_from(g, *c);
          }
        } else if (in_local(w, c)) {
          register_local(g, c);
        }
      },
      [&](lv_term* p) {
        // The changed cell: a mutable's value or a compound's argument.
        lv_term* c = lv_argument_entry(p) ? lv_argument_entry_cell(p) : lv_struct_cells(p[0]) + 1;
        lv_term old = p[1];
        if (lv_is_ref(old) && in_local(w, lv_ref_cell(old)))
          register_local(g, lv_ref_cell(old));
        else if (lv_gc_points_in(g, old))
          lv_gc_mark_from(g, old);
        if (in_older_heap(g, c) && lv_gc_points_in(g, *c) && !lv_gc_marked(w, c)) {
          lv_gc_bits_or(w, c, LV_GC_MARK);
          lv_gc_mark_from(g, *c);
        }
      });

  // The words handled in scratch slots.
  for (unsigned i = 0; i < LV_X_REGISTERS; i++) scratch[i] = {w->X[i], 0};
  scratch[SCRATCH_CULPRIT] = {*lv_pending_error_culprit_cell(), 0};
  lv_term* args = w->arg_vector;
  arg_vector_scratched = lv_gc_collected(g, args) && args > g.base && lv_is_functor_word(args[-1]);
  scratch[SCRATCH_ARG_VECTOR] = {arg_vector_scratched ? lv_make_struct(args - 1) : LV_ATOM_NIL, 0};
  // Term-reference slots above the top may never have been written: their
  // second words are made 0 for the relocation flag.
  for (int32_t i = 0; i < w->termref_capacity; i++) w->termrefs[i].zero = 0;

  lv_call_fd_hook(LV_FD_EVENT_MARK, 0);
  for_each_plain_root(g, [&](lv_term* cell) { mark_root(g, cell); });
  for_each_local_root(w, false, [&](lv_term* c) {
    lv_term v = *c;
    if (!lv_gc_points_in(g, v)) return;
    if (lv_gc_valid_pointer(g, v))
      lv_gc_mark_from(g, v);
    else
      *c = LV_ATOM_NIL;
  });
  // The cells of the gap that point into the collected part (heap cells:
  // whole terms, followed as the trail's older cells are), and the cell at
  // the base, which may be the tail of a pair whose head lies in the gap
  // (kept live where it is: the lowest live cell does not move).
  if (g.gap_lo != nullptr) {
    for_each_registered(w, g.gap_lo, g.gap_hi, false, [&](lv_term* c) {
      LV_ASSERT(lv_gc_valid_pointer(g, *c));
      lv_gc_mark_from(g, *c);
    });
    if (g.gap_hi < g.top && lv_gc_term_word(*g.gap_hi)) lv_gc_mark_from(g, lv_make_ref(g.gap_hi));
  }
}

void lv_gc_drop_dead_entries(lv_gc_state& g) {
  lv_worker* w = g.w;
  for_each_entry(
      g,
      [&](lv_term* p) {
        lv_term* c = lv_ref_cell(*p);
        if (lv_gc_collected(g, c) && !lv_gc_marked(w, c)) *p = 0;
      },
      [&](lv_term* p) {
        lv_term* m = lv_gc_target(p[0]);
        if (lv_gc_collected(g, m) && !lv_gc_marked(w, m)) p[0] = p[1] = p[2] = 0;
      });
}

void lv_gc_thread_roots(lv_gc_state& g) {
  lv_worker* w = g.w;
  auto older_cell = [&](lv_term* c) {
    if (!lv_gc_marked(w, c)) return;
    lv_gc_bits_clear(w, c, LV_GC_MARK);
    thread_root(g, c);
  };
  for_each_entry(
      g,
      [&](lv_term* p) {
        lv_term* c = lv_ref_cell(*p);
        if (lv_gc_collected(g, c))
          lv_gc_thread(w, p, c);
        else if (in_older_heap(g, c))
          older_cell(c);
      },
      [&](lv_term* p) {
        lv_term* m = lv_gc_target(p[0]);
        if (lv_gc_collected(g, m))
          lv_gc_thread(w, p, m);
        else if (in_older_heap(g, m))
          older_cell(lv_argument_entry(p) ? lv_argument_entry_cell(p) : m + 1);
        thread_root(g, p + 1);
      });
  for_each_plain_root(g, [&](lv_term* cell) { thread_root(g, cell); });
  for_each_local_root(w, true, [&](lv_term* c) { thread_root(g, c); });
  // The gap's registered cells that the trail did not take first; those
  // that point into a settled live prefix need no threading.
  if (g.gap_lo != nullptr) for_each_registered(w, g.gap_lo, g.gap_hi, true, [&](lv_term* c) { thread_root(g, c); });
  lv_call_fd_hook(LV_FD_EVENT_GC_RELOCATE, static_cast<int64_t>(reinterpret_cast<intptr_t>(g.base)));
}

void lv_gc_restore_scratch_roots(lv_gc_state&) {
  lv_worker* w = get_current_worker();
  for (unsigned i = 0; i < LV_X_REGISTERS; i++) w->X[i] = scratch[i].term;
  *lv_pending_error_culprit_cell() = scratch[SCRATCH_CULPRIT].term;
  if (arg_vector_scratched) w->arg_vector = lv_struct_cells(scratch[SCRATCH_ARG_VECTOR].term) + 1;
}

void intoRelocationChain(lv_worker* w, lv_term* target, lv_term* cell) {
  lv_gc_state& g = lv_gc_now;
  lv_term* t = lv_gc_target(reinterpret_cast<lv_term>(target));
  if (!g.active || w != g.w || !lv_gc_collected(g, t) || !lv_gc_marked(w, t)) return;
  if (lv_gc_target(*cell) != t) return;
  lv_gc_thread(w, cell, t);
}
