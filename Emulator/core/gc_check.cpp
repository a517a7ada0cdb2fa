// The consistency check of the stacks, run before heap overflows while a
// debug word is set, and by the collector's tests.
#include "core/gc_internal.h"
#include "core/value_trail.h"
#include "streams/diagnostics.h"

namespace {

// Walks the heap, the two mark maps, the trail and the choicepoints, changing none of them, and
// counts what breaks the layout the collector relies on. Heap and trail are stepped item by item,
// so a walk ends early where a bad word leaves no dependable place to go on from; other problems
// are reported and the walk continues.
struct checker {
  const lv_worker* w;
  int64_t problems = 0;

  void report(const char* what, const void* where) {
    problems++;
    lv_ttyprintf("%%%% GC check: %s at %p\n", what, const_cast<void*>(where));
  }

  bool in_heap(const lv_term* p) const { return p >= w->area_start && p < w->H; }

  // The target of a heap word, as lv_gc_valid_pointer sees it.
  void heap_pointer(const lv_term* at, lv_term v) {
    // The range test comes first because the cases below read the target cell.
    const lv_term* a = lv_gc_target(v);
    if (!in_heap(a)) return report("pointer out of the heap", at);
    switch (v & LV_TAG_MASK) {
      case LV_TAG_REF:
        if (!lv_gc_term_word(*a)) report("reference to a word that is no cell", at);
        return;
      case LV_TAG_LIST:
        // A list needs both its cells below H: a target of H - 1 is reported, as its tail would
        // lie at H.
        if (!in_heap(a + 1) || !lv_gc_term_word(a[0]) || !lv_gc_term_word(a[1])) report("bad list cell", at);
        return;
      default:
        if (!lv_heap_box_start(*a) && !lv_is_functor_word(*a)) report("structure without a functor", at);
        return;
    }
  }

  void heap() {
    for (const lv_term* p = w->area_start; p < w->H;) {
      lv_term v = *p;
      if (lv_heap_box_start(v)) {
        uint64_t cells = lv_heap_item_cells(v);
        // The last word of a box repeats its header: for a box of 3 cells, p[2] must equal p[0].
        // The size is compared with the cells left before that word is read, and the walk stops on
        // failure because the next item's start is unknown.
        if (cells > static_cast<uint64_t>(w->H - p) || p[cells - 1] != v) {
          report("box without its trailer", p);
          return;
        }
        p += cells;
        continue;
      }
      if (v == LV_ATTVAR_MARKER && w->H - p < 4) report("attributed variable cut short", p);
      // The functor takes a cell too, so arity 2 needs 3 cells: with 2 left, 2 >= 2 is reported.
      if (lv_is_functor_word(v) && lv_functor_arity(v) >= static_cast<uint64_t>(w->H - p))
        report("structure cut short", p);
      if (!lv_is_atomic(v)) heap_pointer(p, v);
      p++;
    }
  }

  // Between collections both maps are all zero. One report is enough, and a bit found in the first
  // map leaves the second unread.
  void maps() {
    const uint8_t* first = reinterpret_cast<const uint8_t*>(w->local_end);
    const uint8_t* first_end = reinterpret_cast<const uint8_t*>(w->area_end);
    for (const uint8_t* b = first; b < first_end; b++)
      if (*b != 0) return report("mark bits left in the first block", b);
    const uint8_t* second = reinterpret_cast<const uint8_t*>(w->choice_base);
    const uint8_t* second_end = reinterpret_cast<const uint8_t*>(w->tc_end);
    for (const uint8_t* b = second; b < second_end; b++)
      if (*b != 0) return report("relocation bits left in the second block", b);
  }

  void trail() {
    // Walking on would read choicepoint words as trail entries.
    if (w->TR > w->B) return report("trail above the choice stack", w->TR);
    for (const lv_term* p = w->trail_base + 1; p < w->TR;) {
      lv_term v = *p;
      if (lv_value_entry_start(v)) {
        if (!lv_is_small(p[2])) {
          report("bad value-trail entry", p);
        } else if (lv_argument_entry(p)) {
          // The third word holds the argument's number negated: -3 gives i = 3, which a list, of
          // arity 2, rejects. A structure outside the heap counts as arity 0, so its functor is
          // not read.
          int64_t i = -lv_small_value(p[2]);
          int64_t arity = lv_is_list(v) ? 2 : in_heap(lv_struct_cells(v)) ? lv_functor_arity(*lv_struct_cells(v)) : 0;
          if (i > arity || !lv_is_compound(v) || !in_heap(lv_argument_entry_cell(p))) report("bad argument entry", p);
        } else {
          const lv_term* m = lv_struct_cells(v);
          if (!in_heap(m) || *m != LV_FUNCTOR_MUTABLE_2) report("bad value-trail entry", p);
        }
        p += 3;
        continue;
      }
      const lv_term* c = lv_ref_cell(v);
      if (!lv_is_ref(v) || !(in_heap(c) || (c >= w->local_base && c < w->local_top))) report("bad trail entry", p);
      p++;
    }
  }

  void choicepoints() {
    // From newest to oldest, saved tops may stay equal or fall but not rise: after a saved H at
    // cell 80, an older one at cell 90 is reported.
    const lv_term* newer_h = w->H;
    const lv_term* newer_tr = w->TR;
    for (const lv_term* b = w->B; b < w->choice_base; b = lv_choice_prev(const_cast<lv_term*>(b))) {
      const lv_term* h = lv_choice_view(b)->saved_h();
      const lv_term* tr = lv_choice_view(b)->saved_tr();
      const lv_term* l = lv_choice_view(b)->saved_local_top();
      const lv_term* e = lv_choice_view(b)->saved_e();
      if (h < w->area_start || h > newer_h) report("choicepoint heap top out of order", b);
      if (tr <= w->trail_base || tr > newer_tr) report("choicepoint trail top out of order", b);
      if (l < w->local_base || l > w->local_top) report("choicepoint local top out of range", b);
      if (e < w->local_base || e >= w->local_top) report("choicepoint frame out of range", b);
      newer_h = h;
      newer_tr = tr;
    }
    // HB and saved_local_top duplicate fields of B, so code that changes B or those fields must
    // keep them in step.
    if (w->HB != lv_choice_view(w->B)->saved_h()) report("HB is not B's heap top", w->HB);
    if (w->saved_local_top != lv_choice_view(w->B)->saved_local_top())
      report("saved local top is not B's", w->saved_local_top);
  }
};

}  // namespace

int64_t lv_gc_check(lv_worker* w) {
  checker c{w};
  c.heap();
  c.maps();
  c.trail();
  c.choicepoints();
  if (c.problems != 0) lv_ttyflush();
  return c.problems;
}
