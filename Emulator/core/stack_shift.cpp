// Heap and local-stack overflow: the collection policy, re-dividing the first
// block in place and moving it to a new area.
#include "core/stack_shift.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fault.h"
#include "core/fd_hooks.h"
#include "core/gc.h"
#include "core/lv_assert.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/stack_limit.h"
#include "store/static_code.h"
#include "streams/diagnostics.h"

lv_shift_statistics lv_shift_stats;

namespace {

int always_move = -1;  // -1: not read from the settings yet

int64_t cells_between(const lv_term* lo, const lv_term* hi) { return hi - lo; }

// The local cells of the frames a collection of the present segment walks.
int64_t segment_frames(const lv_worker* w) {
  const lv_term* low = lv_choice_view(w->marked_choice)->saved_local_top();
  if (low < w->local_base) low = w->local_base;
  return low < w->local_top ? cells_between(low, w->local_top) : 0;
}

// Collection pacing. A collection costs what it walks: the cells it marks
// and the frames of its segment. One that freed little of that (a deep
// recursion whose frames and data are all live) would free as little at the
// next overflow, so the next one waits until the heap in use has grown by
// what it would walk: what the last one walked besides the frames, kept in
// the worker's gc_collect_at (heap cells; 0: no wait), and the frames there
// are now. A recursion that went on deepening since then has more frames to
// walk, and the next collection waits for them too: counting the frames of
// the last one alone, a recursion over a million live cells collected again
// at twice its depth, walked 3.9M cells and freed 5,000. Between, the stacks
// grow instead, geometrically since what a collection walks includes what
// it kept. A productive collection ends the pacing, so the heap never grows
// by more than one collection's walk past what collecting would leave.
int64_t collect_at(const lv_worker* w) { return w->gc_collect_at + segment_frames(w); }
bool paced(const lv_worker* w, int64_t in_use) { return w->gc_collect_at != 0 && in_use < collect_at(w); }

// Argument register i; registers from X256 on live in the term-reference
// array just above its top.
lv_term& x_register(lv_worker* w, int64_t i) {
  if (i < LV_X_REGISTERS) return w->X[i];
  return w->termrefs[w->termref_top + (i - LV_X_REGISTERS)].term;
}

bool trace_verbose() { return lv_gc_setting.trace == LV_ATOM_VERBOSE; }

void trace_bounds(const lv_worker* w, const char* what) {
  lv_ttyprintf("%%%%  %s: heap [%p,%p) stack [%p,%p) bits [%p,%p)\n", what, static_cast<void*>(w->area_start),
               static_cast<void*>(w->H), static_cast<void*>(w->local_base), static_cast<void*>(w->local_top),
               static_cast<void*>(w->local_end), static_cast<void*>(w->area_end));
  lv_ttyflush();
}

lv_term* bottom_choice(lv_worker* w) {
  lv_term* b = w->marked_choice;
  for (lv_term* prev = lv_choice_prev(b); prev < w->choice_base; prev = lv_choice_prev(b)) b = prev;
  return b;
}

// Re-divides the first block in place for heap_cells and local_cells and
// relocates the local stack. False when the block is too small.
bool redivide(lv_worker* w, uint64_t heap_cells, uint64_t local_cells) {
  lv_term* old_base = w->local_base;
  lv_term* old_end = w->local_end;
  uint64_t used = static_cast<uint64_t>(w->local_top - w->local_base);
  if (!lv_set_worker_bounds(w, heap_cells, local_cells, used)) return false;
  lv_relocate_local(w, (w->local_base - old_base) * 8, old_base, old_end);
  return true;
}

// Moves the first block to an area of new_bytes laid out for heap_cells and
// local_cells, and relocates.
void move_block(lv_worker* w, uint64_t new_bytes, uint64_t heap_cells, uint64_t local_cells) {
  lv_term* old_start = w->area_start;
  lv_term* old_base = w->local_base;
  lv_term* old_end = w->local_end;
  uint64_t old_bytes = static_cast<uint64_t>(w->area_end - w->area_start) * 8;
  uint64_t used = static_cast<uint64_t>(w->local_top - w->local_base);
  // Only the heap's cells and the local stack's frames are carried over:
  // the local stack first follows the heap top, and a moved block gets a
  // copy of the two alone, not of the old block's free heap, the rest of its
  // local part and its mark map (all laid out anew), whose pages a copy
  // would make resident beside the old block's (a model read to 88 MB of
  // heap peaked at twice that). The local pointers are relocated once, for
  // the whole way.
  LV_ASSERT(w->H <= w->local_base);
  std::memmove(w->H, w->local_base, used * 8);
  w->local_base = w->H;
  uint64_t keep = static_cast<uint64_t>(w->local_base + used - old_start) * 8;
  uint64_t length = 0;
  lv_term* start = static_cast<lv_term*>(lv_shift_always_move()
                                             ? lv_mem_area_move(old_start, old_bytes, new_bytes, &length, 1, keep)
                                             : lv_mem_area_resize(old_start, old_bytes, new_bytes, &length, 1, keep));
  int64_t distance = (start - old_start) * 8;
  w->area_start = start;
  w->area_end = start + length / 8;
  w->local_base = start + (w->local_base - old_start);
  w->local_end = w->area_end;  // laid out again below, its whole map cleared
  lv_set_soft_limit(w, nullptr);
  if (!lv_set_worker_bounds(w, heap_cells, local_cells, used))
    LV_raise_fault("stack shift: the new block does not hold the stacks");
  lv_relocate_after_shift(w, distance, (w->local_base - old_base) * 8, old_start, old_base, old_end);
}

}  // namespace

void lv_shift_pacing_reset(lv_worker* w) { w->gc_collect_at = 0; }

void lv_shift_set_always_move(int mode) { always_move = mode < 0 ? -1 : mode != 0; }

bool lv_shift_always_move() {
  if (always_move < 0) always_move = lv_getenv_yes_no("LV_SHIFT_ALWAYS_MOVE", 0) == 1 ? 1 : 0;
  return always_move == 1;
}

lv_term* lv_newest_marked_choice(lv_worker* w) {
  lv_term* b = w->B;
  while ((lv_choice_view(b)->tr & 1) == 0) b = lv_choice_prev(b);
  w->marked_choice = b;
  return lv_choice_prev(b);
}

int64_t heap_overflow(lv_worker* w, int64_t heap_cells, int64_t local_cells) {
  int64_t a = heap_cells < 0 ? 0 : heap_cells;
  bool local_room = cells_between(w->local_top, w->local_end) >= local_cells;
  bool heap_room = cells_between(w->H, w->heap_hard_limit) >= a;
  lv_shift_stats.heap_overflows++;
  if (!heap_room) lv_shift_stats.heap_short++;
  if (!local_room) lv_shift_stats.local_short++;
  if (!local_room && heap_room) lv_shift_stats.local_short_only++;

  lv_call_fd_hook(LV_FD_EVENT_OVERFLOW, 0);
  lv_newest_marked_choice(w);
  bool force = lv_shift_always_move();
  bool always_collect = lv_gc_always() && lv_gc_setting.mode != LV_ATOM_OFF;
  int64_t margin = lv_gc_setting.margin * 1024 / 8;
  bool collect = true;
  bool waiting = false;  // a collection was due but the pacing defers it
  if (heap_cells >= 0) {
    int64_t used = cells_between(w->area_start, w->H);
    if (w->gc_flag_b >= 3) used = cells_between(lv_choice_view(w->marked_choice)->saved_h(), w->H);
    bool only_local = heap_room && (w->gc_flag_b == 1 || w->gc_flag_b == 3);
    collect = always_collect || (lv_gc_setting.mode != LV_ATOM_OFF && used >= margin && !only_local);
    waiting = collect && !always_collect && paced(w, cells_between(w->area_start, w->H));
    if (waiting) collect = false;
  }
  // The trail of the segment is tidied here unless a collection follows,
  // which tidies it first itself: the walks of a long trail (a model being
  // posted trails every change to an older variable's attribute) are not
  // made twice.
  bool debug = lv_gc_debug_words[0] != 0 || lv_gc_debug_words[1] != 0;
  bool tidied = !collect || debug;
  if (tidied) lv_gc_trail_tidy(w);
  if (debug) lv_gc_check(w);
  if (lv_gc_debug_words[0] != 0) {
    std::fputs("%% CALL heap_overflow\n", stderr);
    std::fflush(stderr);
  }

  int64_t local_used = cells_between(w->local_base, w->local_top);
  int64_t local_need = local_cells + local_used;
  int64_t heap_need = a + cells_between(w->area_start, w->H) + LV_HEAP_RESERVE_CELLS;
  // A short local stack gets half its use again as headroom, so that a deep
  // recursion grows it geometrically: room for the request alone would
  // re-divide the block, and move the whole stack, every few frames.
  if (!local_room && lv_stack_limit_allows(w, static_cast<uint64_t>(heap_need),
                                           static_cast<uint64_t>(local_need + local_used / 2), 0))
    local_need += local_used / 2;

  // A deferred collection leaves the heap room up to where the next one is
  // due, so that it is not short again before then.
  if (waiting && !heap_room) {
    int64_t room = collect_at(w) - cells_between(w->area_start, w->H);
    if (lv_stack_limit_allows(w, static_cast<uint64_t>(heap_need + room), static_cast<uint64_t>(local_need), 0))
      heap_need += room;
  }

  if (!force && !always_collect && w->gc_flag_a == 2 && redivide(w, heap_need, local_need)) {
    if (!tidied) lv_gc_trail_tidy(w);
    goto done;
  }
  {
    if (collect) {
      lv_term* before = w->H;
      // When the heap ran short and the older part may hold more garbage
      // than the whole young part holds cells, the whole heap is collected
      // at once: a young collection first would walk the frames and mark
      // the young part twice, for at most what the full one frees.
      if (!heap_room && w->marked_choice != bottom_choice(w)) {
        int64_t young = cells_between(lv_choice_view(w->marked_choice)->saved_h(), w->H);
        int64_t bound = lv_gc_old_garbage_bound(w);
        if (bound >= margin && bound >= young) w->marked_choice = bottom_choice(w);
      }
      bool young_collection = w->marked_choice != bottom_choice(w);
      int64_t frames = segment_frames(w);
      int64_t garbage = lv_gc(w);
      int64_t freed = cells_between(w->H, before);
      int64_t walked = frames + static_cast<int64_t>(lv_gc_stats.last_marked);
      lv_term* bottom = bottom_choice(w);
      // A collection that freed little while the older part may hold
      // garbage collects the whole heap, when the heap is what ran short:
      // one made for a short local stack ran before the young part filled
      // up, and what it freed says nothing of the older part. Not when the
      // older part's garbage could not be a quarter of what the whole
      // collection would walk: the frames again, and the older part's
      // live cells beside the young part's (a deep recursion over data
      // that stays live walked a million frames twice for nothing).
      int64_t old_live = cells_between(w->area_start, lv_choice_view(w->marked_choice)->saved_h()) - garbage;
      if (!heap_room && freed < margin && freed + garbage >= margin && w->marked_choice != bottom &&
          4 * (freed + garbage) >= walked + (old_live > 0 ? old_live : 0)) {
        w->marked_choice = bottom;
        young_collection = false;
        lv_term* again = w->H;
        frames = segment_frames(w);
        lv_gc(w);
        freed += cells_between(w->H, again);
        walked += frames + static_cast<int64_t>(lv_gc_stats.last_marked);
      }
      lv_shift_stats.collections++;
      if (heap_room && !local_room) lv_shift_stats.collections_local++;
      // A collection that kept more than the margin, and more than it
      // freed, leaves free three times what it kept: the heap is growing,
      // and growing by the margin alone would collect the same survivors
      // again after every margin's worth of allocation, at a cost quadratic
      // in their size; leaving free as much as it kept still marked growing
      // live data about twice over (posting 30 sums of 1,000 variables:
      // five whole-heap collections of 0.3M to 0.9M cells each), and twice
      // what it kept four collections (1.6M cells marked) where three times
      // takes three (0.75M). A collection of a young generation keeps
      // little and grows nothing. Under a stack limit that allows no more,
      // as much as it kept, or the margin.
      // The gap a young collection kept as old without marking it (the
      // cells since the previous collection's top, when a cut removed the
      // frame left there) counts as kept: a full collection in its place
      // would have marked it, and the heap grows as after one.
      int64_t kept = static_cast<int64_t>(lv_gc_stats.last_marked + lv_gc_stats.last_gap);
      int64_t grow = margin;
      if (kept > margin && freed < kept) {
        const int64_t choices[] = {3 * kept, kept};
        for (int64_t g : choices) {
          if (lv_stack_limit_allows(w, static_cast<uint64_t>(heap_need + g - freed), static_cast<uint64_t>(local_need),
                                    0)) {
            grow = g;
            break;
          }
        }
      }
      // A young collection that kept more than the margin leaves free at
      // least the heap in use: the older part grows by what each one
      // keeps, and young parts of the margin's size would shrink beside it
      // until its garbage estimate outgrew them, and from then on each
      // overflow collected the whole heap for a young part's worth (posting
      // a model of 100,000 constraints: young parts of 2.7M, 1.5M, then
      // 0.9M cells, and full collections of 6.8M cells that freed 0.4M).
      // With half the heap in use, a model being posted (most of what it
      // makes stays live) met the next overflow soon after and marked its
      // survivors again (2,000 tasks under precedences: 1.55G instructions
      // against 1.35G).
      // One that keeps little, as a program making garbage over steady live
      // data does, does not grow the heap.
      int64_t in_use = cells_between(w->area_start, w->H);
      if (young_collection && kept > margin && in_use > grow &&
          lv_stack_limit_allows(w, static_cast<uint64_t>(heap_need + in_use - freed),
                                static_cast<uint64_t>(local_need), 0))
        grow = in_use;
      // Freeing less than a quarter of what was walked defers the next
      // collection by a walk's worth of heap, and the heap grows to hold it.
      // (Waiting for the heap in use as well, when that was more, did not
      // spare a recursion the collection among its frames: it came later,
      // over more.)
      if (freed < walked / 4) {
        int64_t wait = std::max(walked, margin);
        w->gc_collect_at = std::max<int64_t>(in_use + wait - segment_frames(w), 1);
        if (wait > grow && lv_stack_limit_allows(w, static_cast<uint64_t>(heap_need + wait - freed),
                                                 static_cast<uint64_t>(local_need), 0))
          grow = wait;
      } else {
        w->gc_collect_at = 0;
      }
      heap_need += grow - freed;
    }
    int64_t heap_part = cells_between(w->area_start, w->local_base);
    int64_t local_part = cells_between(w->local_base, w->local_end);
    if (!force && w->gc_flag_c == 2 && heap_part >= heap_need && local_part >= local_need) goto done;
    lv_stack_limit_note(w, static_cast<uint64_t>(heap_need), static_cast<uint64_t>(local_need), 0);
    if (trace_verbose()) trace_bounds(w, "Shift after GC start");
    if (force || !redivide(w, heap_need, local_need)) {
      // A forced move takes the size needed, not at least the present
      // one: each overflow adds its growth to the need, so an area that
      // could never shrink grew without bound over a long run of them.
      uint64_t bytes = lv_block_words(heap_need, local_need) * 8;
      move_block(w, bytes, heap_need, local_need);
    }
    if (trace_verbose()) trace_bounds(w, "Shift after GC end");
  }
done:
  if (lv_gc_debug_words[0] != 0) {
    std::fputs("%% EXIT heap_overflow\n", stderr);
    std::fflush(stderr);
  }
  return 0;
}

lv_term* lv_shift_heap_stack(lv_worker* w, uint64_t, uint64_t new_size, uint64_t heap_cells, uint64_t local_cells,
                             int trace) {
  if (trace && trace_verbose()) trace_bounds(w, "Shift start");
  move_block(w, new_size, heap_cells, local_cells);
  if (trace && trace_verbose()) trace_bounds(w, "Shift end");
  return lv_newest_marked_choice(w);
}

void call_overflow(lv_worker* w, int64_t heap_cells, int64_t n) {
  // The frame itself must fit the local stack; the registers are roots
  // while room is made for it.
  if (cells_between(w->local_top, w->local_end) < n + 2) heap_overflow(w, 0, n + 2 + LV_LOCAL_RESERVE_CELLS);
  lv_term* frame = w->local_top;
  lv_frame_view(frame)->e = lv_make_ref(w->E);
  lv_frame_view(frame)->cp = reinterpret_cast<lv_term>(w->CP);
  for (int64_t i = 0; i < n; i++) lv_frame_view(frame)->y[i] = x_register(w, i);
  w->E = frame;
  w->CP = lv_code_stub_for_arity(static_cast<uint64_t>(n));
  w->local_top = frame + LV_FRAME_Y + n;

  heap_overflow(w, heap_cells, LV_LOCAL_RESERVE_CELLS);

  frame = w->E;
  for (int64_t i = 0; i < n; i++) x_register(w, i) = lv_frame_view(frame)->y[i];
  if (frame >= w->saved_local_top) w->local_top = frame;
  w->E = lv_frame_view(frame)->previous();
  w->CP = lv_frame_view(frame)->continuation();
}

int prolog_gc_start(lv_worker* w) {
  if (lv_deref(w->X[0]) != lv_make_small(0)) {
    for (lv_term* b = w->B; lv_choice_prev(b) < w->choice_base; b = lv_choice_prev(b)) lv_choice_view(b)->tr &= ~lv_term{1};
  }
  heap_overflow(w, -1, LV_LOCAL_RESERVE_CELLS);
  return 1;
}
