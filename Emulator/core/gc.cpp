// The collector's entry: the order of its steps, the generation mark and the
// statistics.
#include "core/bdd_tables.h"
#include "core/gc_internal.h"
#include "core/stack_shift.h"
#include "core/startup_records.h"
#include "core/thread_time.h"

lv_gc_state lv_gc_now;
lv_gc_statistics lv_gc_stats;

namespace {

// Heap cells in use right after the latest full collection, and right
// after the latest collection of any kind (the old part of the next one).
uint64_t live_after_full;
uint64_t in_use_after_last;

// The heap top that the latest collection left (in cells from the heap's
// start), where its generation frame recorded H, and the worker it
// collected. A cut that pops that frame leaves as the newest marked
// choicepoint one made long before, whose saved H may lie near the heap's
// start: the next collection then starts at this top instead, with the cells
// between kept as old and scanned for pointers into the part collected.
// That is sound whatever happened in between: the cells below the marked
// choicepoint's H are covered by the trail as before, those of the gap are
// read whole, and a top that no longer ends a whole item (backtracking went
// below it and the heap grew again) is not used.
const lv_worker* last_worker;
uint64_t last_top_cells;

// The part of the cells made old since a full collection that the next
// full one found dead, in 1/1024ths: the estimate of the garbage in the
// older part is the cells made old since scaled by it. A program whose old
// data stays live (a model being posted keeps almost every propagator it
// made) then does not collect its whole heap again and again for the
// little it frees; one whose old data dies keeps collecting it. It never
// falls below 1/8, so that old garbage that appears late is still found,
// at worst once the older part grows eight times what is new in it.
constexpr uint64_t RATE_ONE = 1024;
constexpr uint64_t RATE_FLOOR = RATE_ONE / 8;
uint64_t death_rate = RATE_ONE;

uint64_t scaled_by_rate(uint64_t cells) { return cells / RATE_ONE * death_rate + cells % RATE_ONE * death_rate / RATE_ONE; }

// The rate a full collection found: of the cells below boundary (the old
// part when it started), those made old since the previous full one, and
// the ones of them that it found dead.
void note_death_rate(uint64_t old_cells, uint64_t live_below) {
  if (old_cells <= live_after_full) return;
  uint64_t promoted = old_cells - live_after_full;
  uint64_t dead = old_cells > live_below ? old_cells - live_below : 0;
  uint64_t rate = dead >= promoted ? RATE_ONE : dead * RATE_ONE / promoted;
  death_rate = rate < RATE_FLOOR ? RATE_FLOOR : rate;
}

lv_term relocation_alternative() {
  return reinterpret_cast<lv_term>(lv_try_alternative(&lv_startup.relocation_alternative));
}

bool is_bottom(const lv_worker* w, lv_term* b) { return lv_choice_prev(b) >= w->choice_base; }

// Whether b is one of the live choicepoints (B or older): a mark left by an
// earlier collection goes stale once backtracking or a cut pops it.
bool is_live_choice(const lv_worker* w, const lv_term* b) {
  if (b == nullptr || b < w->B) return false;
  for (lv_term* c = w->B; c < w->choice_base; c = lv_choice_prev(c))
    if (c == b) return true;
  return false;
}

// The newest choicepoint becomes a frame that records the present heap and
// trail tops and carries the generation mark, so that the next collection
// starts at the new heap top and every older cell bound from now on is
// trailed. It keeps the local top, frame and continuation of the
// choicepoint below it: it protects no more of the local stack than that
// one does, and backtracking through it fails on to that one.
void set_generation_mark(lv_worker* w) {
  lv_term* b = w->B;
  if (!lv_is_relocation_frame(b)) {
    lv_term* older = b;
    b -= sizeof(lv_choicepoint) / 8;
    lv_choicepoint* c = lv_choice_view(b);
    const lv_choicepoint* o = lv_choice_view(older);
    c->alt = relocation_alternative();
    c->local_top = o->local_top;
    c->e = o->e;
    c->cp = o->cp;
    w->B = b;
  }
  lv_choice_view(b)->h = lv_make_ref(w->H);
  lv_choice_view(b)->tr = lv_make_ref(w->TR) | 1;
}

double seconds(uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

}  // namespace

int64_t lv_gc_old_garbage_bound(const lv_worker* w) {
  auto old_cells = static_cast<uint64_t>(lv_choice_view(w->marked_choice)->saved_h() - w->area_start);
  return old_cells > live_after_full ? static_cast<int64_t>(scaled_by_rate(old_cells - live_after_full)) : 0;
}

int64_t lv_gc(lv_worker* w) {
  uint64_t start = lv_thread_cpu_ms();
  if (!is_live_choice(w, w->marked_choice)) lv_newest_marked_choice(w);

  // A pending wake-up or a cleanup barrier at B must keep B as it is (the
  // woken-goal scan and the cut cleanups look at it); so must a live
  // unification pair stack, which sits below B.
  bool keep_b = w->wakeup_count > 0 || lv_choice_view(w->B)->guards_cleanups() || w->pair_index != LV_PAIR_INDEX_REST;
  bool full = is_bottom(w, w->marked_choice);

  lv_gc_state& g = lv_gc_now;
  g = {};
  g.w = w;
  g.marked = w->marked_choice;
  g.base = lv_choice_view(g.marked)->saved_h();
  g.top = w->H;
  g.trail_lo = lv_choice_view(g.marked)->saved_tr();
  // A full collection finds how much of the part that was old is dead.
  uint64_t heap_cells = static_cast<uint64_t>(w->H - w->area_start);
  g.boundary = full ? w->area_start + (in_use_after_last < heap_cells ? in_use_after_last : heap_cells) : nullptr;
  if (!full && last_worker == w && last_top_cells <= heap_cells) {
    // Only a gap larger than the part above it is kept: a smaller one
    // costs less to collect with the rest than to scan, and its garbage is
    // then freed (read with small gaps kept, a 100,000-constraint model
    // marked 6% more cells over its collections).
    lv_term* lo = g.base;
    g.base = w->area_start + last_top_cells;
    if (g.base <= lo || g.base - lo <= g.top - g.base || !lv_gc_register_gap(g, lo)) g.base = lo;
  }
  lv_gc_trace_start(g);

  // A full collection starts without the generation frame an earlier one
  // left.
  if (full && !keep_b && lv_is_relocation_frame(w->B) && !is_bottom(w, w->B)) {
    lv_make_choice_current(w, lv_choice_prev(w->B));
  }

  // The trail sweep, the box words of the collected part, the permanent
  // variables; reference chains are shortened in a full collection.
  lv_gc_trail_sweep(w);
  lv_gc_scan_collected(g, full);
  lv_gc_environment_pass(g, full);

  // Marking from every root.
  g.active = true;
  lv_gc_mark_roots(g);

  // The trail without the entries of dead cells, closed up, with the
  // generation mark on the segment's choicepoints.
  lv_gc_drop_dead_entries(g);
  lv_gc_trail_compact(w, 1);

  uint64_t marked_ms = lv_thread_cpu_ms();
  uint64_t old_cells = static_cast<uint64_t>(g.base - w->area_start);
  int64_t garbage =
      full ? 0 : static_cast<int64_t>(old_cells > live_after_full ? scaled_by_rate(old_cells - live_after_full) : 0);
  lv_gc_trace_marked(g, seconds(marked_ms - start), garbage);

  // The live bottom of the part stays; threading the roots, then the two
  // passes over the rest. A part found all live (a collection for a short
  // local stack while live data grows) moves nothing.
  uint64_t settled = lv_gc_settle_live_prefix(g);
  lv_gc_thread_roots(g);
  lv_term* new_top = lv_gc_slide(g);
  g.marked_cells += settled;
  g.active = false;
  lv_gc_restore_scratch_roots(g);
  w->H = new_top;
  w->bdd_node_count = g.bdd_nodes;
  lv_bdd_gc_adjust(w, g.base, g.bdd_nodes);

  // The generation mark.
  if (!keep_b) {
    if (reinterpret_cast<char*>(w->B) - reinterpret_cast<char*>(w->TR) < LV_TRAIL_GAP_BYTES + 48) {
      // Room for the frame; the choice stack may move meanwhile.
      int64_t marked = w->choice_base - w->marked_choice;
      lv_ensure_choice_space(w, -LV_TRAIL_REQUEST_CELLS);
      w->marked_choice = w->choice_base - marked;
    }
    set_generation_mark(w);
  }
  lv_make_choice_current(w, w->B);

  // Statistics.
  // The garbage a full collection could find beyond this one: at most the
  // cells that were old before this collection and became old since the
  // latest full one, of which the death rate is the share expected dead.
  // The survivors of this collection are not counted:
  // they were just found live, and counting them made a collection of a
  // young generation holding fresh live data (one that ran early, for a
  // short local stack, say while the native compiler runs) force a full
  // one over the whole heap at once.
  uint64_t in_use = static_cast<uint64_t>(w->H - w->area_start);
  if (full) {
    note_death_rate(static_cast<uint64_t>(g.boundary - w->area_start), g.live_below_boundary);
    live_after_full = in_use;
  }
  in_use_after_last = in_use;
  last_worker = w;
  last_top_cells = in_use;
  int64_t estimate = garbage;
  uint64_t reclaimed = static_cast<uint64_t>(g.top - w->H);
  uint64_t end = lv_thread_cpu_ms();
  lv_gc_stats.collections++;
  lv_gc_stats.cells_reclaimed += reclaimed;
  lv_gc_stats.milliseconds += end - start;
  lv_gc_stats.last_marked = g.marked_cells;
  lv_gc_stats.last_gap = static_cast<uint64_t>(g.gap_hi - g.gap_lo);
  lv_gc_stats.old_garbage = estimate;
  lv_gc_trace_end(w, reclaimed, seconds(end - marked_ms), seconds(end - start));
  return estimate;
}
