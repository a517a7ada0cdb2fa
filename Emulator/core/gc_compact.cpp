// Sliding the live cells down: the downward and upward passes.
//
// Before the passes every root that points into the collected part is
// threaded into its target's relocation chain. The downward pass walks from
// the top to the base: it knows each live cell's new address by counting,
// so at each live cell it gives the cell's chain (the roots and the higher
// cells that point down at it) that address, then threads the cell itself
// into the chain of a lower cell it points at. The upward pass walks from
// the base: at each live cell it gives the chain built meanwhile (lower
// cells pointing up at it, threaded from their new places) the new address,
// moves the cell there, and threads the moved cell into the chain of a
// higher cell it points at. A pointer whose address lies above the cell is
// one the downward pass left alone, so it still holds an old address.
//
// Boxes move whole and their words are never read as pointers; walking
// down, a box is met at its trailer. The downward pass writes into the
// lowest cell of each garbage run the run's length less one, so that the
// upward pass steps over garbage without reading it cell by cell.
//
// The downward pass steps over the cells whose bits in the mark map are all
// 0, up to 32 at a time as one 64-bit map word shows them: no live cell and
// no box word is among them (box bodies and trailers were flagged before
// marking), so they are garbage cells that need not be read: the walk
// looks at a cell's map bits before the cell. Its cost follows the live
// cells and the map, not the words of the garbage.
#include <cstring>

#include "core/bdd_tables.h"
#include "core/fault.h"
#include "core/gc_internal.h"

namespace {

constexpr uint64_t STRETCH = 32;  // cells covered by one 64-bit map word

// The number of cells just below p, at most limit, whose map bits are all 0:
// garbage cells that are no box word. They are counted from the 64-bit map
// word that holds the cell below p, down to the highest cell with a bit set
// in it, and on through the words below that are all 0. The words lie
// within the map: the local stack, with its reserve of more than 32 cells,
// lies above the heap.
uint64_t clear_cells_below(const lv_worker* w, const lv_term* p, uint64_t limit) {
  const uint8_t* map = reinterpret_cast<const uint8_t*>(w->local_end);
  uint64_t i = static_cast<uint64_t>(p - w->area_start) - 1;
  uint64_t k = i % STRETCH;  // the cell's place in its map word
  uint64_t bits;
  std::memcpy(&bits, map + (i - k) / 4, sizeof bits);
  if (k < STRETCH - 1) bits &= (uint64_t{1} << (2 * k + 2)) - 1;
  if (bits != 0) {
    uint64_t n = k - static_cast<uint64_t>(63 - __builtin_clzll(bits)) / 2;
    return n < limit ? n : limit;
  }
  uint64_t n = k + 1;
  for (uint64_t word = (i - k) / 4; n + STRETCH <= limit; n += STRETCH) {
    word -= sizeof bits;
    std::memcpy(&bits, map + word, sizeof bits);
    if (bits != 0) break;
  }
  return n < limit ? n : limit;
}

// The first block's map as lv_gc_bits and its kin read and write it, with
// its place held in registers: the map's byte stores may alias the worker,
// whose fields would be loaded again after each of them.
struct map_view {
  uint8_t* map;
  const lv_term* start;
  explicit map_view(const lv_worker* w)
      : map(reinterpret_cast<uint8_t*>(w->local_end)), start(w->area_start) {}
  uint64_t index(const lv_term* p) const { return static_cast<uint64_t>(p - start); }
  unsigned get(const lv_term* p) const {
    uint64_t i = index(p);
    return (map[i >> 2] >> (2 * (i & 3))) & 3;
  }
  void clear(const lv_term* p, unsigned bits) const {
    uint64_t i = index(p);
    map[i >> 2] = static_cast<uint8_t>(map[i >> 2] & ~(bits << (2 * (i & 3))));
  }
  void set(const lv_term* p, unsigned bits) const {
    uint64_t i = index(p);
    map[i >> 2] = static_cast<uint8_t>(map[i >> 2] | (bits << (2 * (i & 3))));
  }
};

// The relocation flag of any cell (as lv_gc_first), cleared where it is
// set: the cell's place is looked up once.
bool take_first(lv_worker* w, const map_view& m, lv_term* p) {
  if (p >= m.start && p < reinterpret_cast<const lv_term*>(m.map)) {
    uint64_t i = m.index(p);
    uint8_t* byte = m.map + (i >> 2);
    auto bit = static_cast<uint8_t>(LV_GC_FIRST << (2 * (i & 3)));
    if ((*byte & bit) == 0) return false;
    *byte = static_cast<uint8_t>(*byte & ~bit);
    return true;
  }
  if (!lv_gc_first(w, p)) return false;
  lv_gc_set_first(w, p, false);
  return true;
}

// lv_gc_unthread for a cell of the collected part whose relocation flag the
// caller has seen set.
inline void unthread_flagged(lv_worker* w, const map_view& m, lv_term* t, const lv_term* new_address) {
  LV_ASSERT(lv_gc_now.active && lv_gc_collected(lv_gc_now, t));
  LV_ASSERT(new_address >= lv_gc_now.base && new_address <= t);
  LV_ASSERT(lv_gc_first(w, t));
  m.clear(t, LV_GC_FIRST);
  lv_term address = reinterpret_cast<lv_term>(new_address);
  lv_term* p = lv_gc_target(*t);
  for (;;) {
    LV_ASSERT(p != t);
    lv_term v = *p;
    *p = address | (v & LV_TAG_MASK);
    if (take_first(w, m, p)) {
      p = lv_gc_target(v);
      continue;
    }
    *t = (v & ~LV_TAG_MASK) | (*t & LV_TAG_MASK);
    return;
  }
}

// lv_gc_thread for a referring cell c of the heap: both flags lie in the
// first block's map.
inline void thread_heap_cell([[maybe_unused]] lv_worker* w, const map_view& m, lv_term* c, lv_term* t) {
  LV_ASSERT(lv_gc_now.active && lv_gc_collected(lv_gc_now, t));
  LV_ASSERT(c != t && lv_gc_target(*c) == t);
  LV_ASSERT(lv_gc_in_first_block(w, c) && !lv_gc_first(w, c));
  lv_term tv = *t;
  *c = (tv & ~LV_TAG_MASK) | (*c & LV_TAG_MASK);
  *t = reinterpret_cast<lv_term>(c) | (tv & LV_TAG_MASK);
  m.set((m.get(t) & LV_GC_FIRST) == 0 ? t : c, LV_GC_FIRST);
}

}  // namespace

uint64_t lv_gc_settle_live_prefix(lv_gc_state& g) {
  lv_worker* w = g.w;
  lv_term* base = g.base;
  lv_term* p = base;
  // A live cell has its mark bit set (a live box's body words have both
  // bits); 32 cells at a time where their map word says all are live.
  constexpr uint64_t ALL_MARKED = 0x5555555555555555;
  const uint8_t* map = reinterpret_cast<const uint8_t*>(w->local_end);
  while (p < g.top) {
    uint64_t i = static_cast<uint64_t>(p - w->area_start);
    if (i % STRETCH == 0 && g.top - p >= static_cast<int64_t>(STRETCH)) {
      uint64_t bits;
      std::memcpy(&bits, map + i / 4, sizeof bits);
      if ((bits & ALL_MARKED) == ALL_MARKED) {
        p += STRETCH;
        continue;
      }
    }
    if (!lv_gc_marked(w, p)) break;
    p++;
  }
  if (p == base) return 0;
  uint64_t cells = static_cast<uint64_t>(p - base);
  lv_gc_bits_fill(w, base, cells, false);
  g.base = p;
  g.marked_cells -= cells;
  // The settled cells that point above them are roots of the rest.
  for (lv_term* c = base; c < p;) {
    lv_term v = *c;
    if (lv_heap_box_start(v)) {
      c += lv_heap_item_cells(v);
      continue;
    }
    if (lv_gc_points_in(g, v)) {
      lv_term* t = lv_gc_target(v);
      LV_ASSERT(lv_gc_marked(w, t));
      lv_gc_thread(w, c, t);
    }
    c++;
  }
  return cells;
}

lv_term* lv_gc_slide(lv_gc_state& g) {
  lv_worker* w = g.w;
  lv_term* base = g.base;
  lv_term* top = g.top;
  lv_term* new_top = base + g.marked_cells;
  lv_term* next_new = new_top;  // the new address of the cell being passed
  uint64_t run = 0;             // garbage cells just above the current position
  auto end_run = [&](lv_term* p) {
    if (run > 0) *p = run - 1;
    run = 0;
  };

  // Downward. The segment's choicepoints get the new address of their saved
  // H as the walk passes it, newest (highest) first.
  lv_term* b = w->B;
  // The saved H of the next choicepoint to pass, or null when none is left.
  auto next_choice_h = [&]() -> const lv_term* {
    return b != g.marked && b < w->choice_base ? lv_choice_view(b)->saved_h() : nullptr;
  };
  const lv_term* choice_h = next_choice_h();
  auto pass_choices = [&](const lv_term* p) {
    while (choice_h != nullptr && choice_h >= p) {
      lv_choice_view(b)->h = lv_make_ref(next_new);
      b = lv_choice_prev(b);
      choice_h = next_choice_h();
    }
  };
  // A full collection's boundary: the live cells below it, counted when the
  // walk first reaches it (every cell at or above it passed). A boundary
  // below the part lies in its settled live prefix.
  lv_term* boundary = g.boundary;
  if (boundary != nullptr && boundary < base) {
    g.live_below_boundary = static_cast<uint64_t>(boundary - w->area_start);
    boundary = nullptr;
  }
  // The highest place at which the walk has more to do than the cells: the
  // boundary or the saved H of the next choicepoint (the base for neither,
  // which the walk never reaches within the loop).
  auto next_event = [&]() -> const lv_term* {
    const lv_term* e = base;
    if (boundary != nullptr && boundary > e) e = boundary;
    if (choice_h != nullptr && choice_h > e) e = choice_h;
    return e;
  };
  const lv_term* event = next_event();
  const map_view m(w);
  lv_term* p = top;
  while (p > base) {
    if (p <= event) {
      if (boundary != nullptr && p <= boundary) {
        g.live_below_boundary = static_cast<uint64_t>(next_new - w->area_start);
        boundary = nullptr;
      }
      if (choice_h != nullptr && choice_h >= p) pass_choices(p);
      event = next_event();
    }
    lv_term* c = p - 1;
    unsigned bits = m.get(c);
    if (bits == 0) {
      // A cell with no map bit is garbage and no box word, and so are the
      // ones below it that have none: stepped over by their count, unread.
      uint64_t clear = clear_cells_below(w, p, static_cast<uint64_t>(p - base));
      run += clear;
      p -= clear;
      continue;
    }
    lv_term last = *c;
    if (lv_heap_box_start(last)) {
      // A box's trailer (its map bits are both set).
      uint64_t cells = lv_heap_item_cells(last);
      lv_term* header = p - cells;
      static_assert(LV_GC_BOX_BODY == 3);
      if (cells == 3) {
        // A float's or a small integer's box: two words, no call.
        m.clear(header + 1, LV_GC_BOX_BODY);
        m.clear(header + 2, LV_GC_BOX_BODY);
      } else {
        lv_gc_bits_fill(w, header + 1, cells - 1, false);
      }
      unsigned header_bits = m.get(header);
      if ((header_bits & LV_GC_MARK) != 0) {
        end_run(p);
        next_new -= cells;
        if ((header_bits & LV_GC_FIRST) != 0) unthread_flagged(w, m, header, next_new);
      } else {
        run += cells;
      }
      p = header;
      continue;
    }
    if ((bits & LV_GC_MARK) != 0) {
      end_run(p);
      next_new--;
      if ((bits & LV_GC_FIRST) != 0) {
        unthread_flagged(w, m, c, next_new);
        last = *c;
      }
      if (!lv_is_atomic(last)) {
        lv_term* t = lv_gc_target(last);
        if (t == c)
          *c = reinterpret_cast<lv_term>(next_new) | (last & LV_TAG_MASK);
        else if (t >= base && t < c)
          thread_heap_cell(w, m, c, t);
      }
    } else {
      run++;
    }
    p = c;
  }
  pass_choices(base);
  if (next_new != base) LV_raise_fault("GC: marked cell count is wrong");
  if (boundary != nullptr) g.live_below_boundary = static_cast<uint64_t>(base - w->area_start);

  // Upward.
  uint64_t nodes = 0;
  lv_term* dest = base;
  p = base + run;
  while (dest < new_top) {
    unsigned bits = m.get(p);
    if ((bits & LV_GC_MARK) == 0) {
      p += *p + 1;
      continue;
    }
    if ((bits & LV_GC_FIRST) != 0) unthread_flagged(w, m, p, dest);
    m.clear(p, LV_GC_MARK);
    lv_term v = *p;
    if (lv_heap_box_start(v)) {
      uint64_t cells = lv_heap_item_cells(v);
      for (uint64_t i = 0; i < cells; i++) dest[i] = p[i];
      dest += cells;
      p += cells;
      continue;
    }
    *dest = v;
    if (!lv_is_atomic(v)) {
      lv_term* t = lv_gc_target(v);
      if (t > p && t < top) thread_heap_cell(w, m, dest, t);
    } else if (v == LV_FUNCTOR_BDD_POS || v == LV_FUNCTOR_BDD_NEG) {
      nodes++;
    }
    dest++;
    p++;
  }
  g.bdd_nodes = nodes;
  return new_top;
}
