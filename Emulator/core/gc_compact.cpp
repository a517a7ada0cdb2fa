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
// Both passes read the mark map a 64-bit word (32 cells) at a time and keep
// the word's bits of the cells not yet passed in a register, shifting them
// out as the walk passes the cells; a cell's bits are read there before the
// cell. The downward pass steps over the cells whose bits are all 0 as many
// at once as the map shows (and on through whole words of none): no live
// cell and no box word is among them (box bodies and trailers were flagged
// before marking), so they are garbage cells that need not be read. Its cost
// follows the live cells and the map, not the words of the garbage. The
// upward pass leaves the mark bits in place and clears those of the cells it
// passed in a map word as it leaves the word, a word at a time.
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

// The 64-bit map word that holds cell i (from the area's start), and the
// index of its first cell.
inline uint64_t map_word(const uint8_t* map, uint64_t i, uint64_t& first) {
  first = i - i % STRETCH;
  uint64_t bits;
  std::memcpy(&bits, map + first / 4, sizeof bits);
  return bits;
}

// The walk down's view of the map: the bits of the cells below p in the map
// word that holds the cell below p, that cell's in the top two bits and each
// lower one's two bits below; cells below lo (the part's base) read as 0, as
// do the places below the word's first cell, word_lo.
struct down_bits {
  uint64_t bits;
  const lv_term* word_lo;
  void load(const uint8_t* map, const lv_term* start, const lv_term* p, const lv_term* lo) {
    uint64_t first;
    uint64_t i = static_cast<uint64_t>(p - start) - 1;
    uint64_t word = map_word(map, i, first);
    word_lo = start + first;
    if (word_lo < lo) word &= ~((uint64_t{1} << (2 * (lo - word_lo))) - 1);
    bits = word << (2 * (STRETCH - 1 - (i - first)));
  }
};

// The walk up's view: the bits of the cells from p up to the end of its map
// word (word_hi), p's in the lowest two bits.
struct up_bits {
  uint64_t bits;
  const lv_term* word_hi;
  void load(const uint8_t* map, const lv_term* start, const lv_term* p) {
    uint64_t first;
    uint64_t i = static_cast<uint64_t>(p - start);
    uint64_t word = map_word(map, i, first);
    word_hi = start + first + STRETCH;
    bits = word >> (2 * (i - first));
  }
};

// Clears the mark bits of the cells in [lo, hi), a map word at a time.
void clear_marks(uint8_t* map, const lv_term* start, const lv_term* lo, const lv_term* hi) {
  constexpr uint64_t MARKS = 0x5555555555555555;
  if (lo >= hi) return;
  uint64_t i = static_cast<uint64_t>(lo - start);
  uint64_t end = static_cast<uint64_t>(hi - start);
  while (i < end) {
    uint64_t first;
    uint64_t word = map_word(map, i, first);
    uint64_t marks = MARKS << (2 * (i - first));
    uint64_t next = first + STRETCH;
    if (end < next) marks &= MARKS >> (2 * (next - end));
    word &= ~marks;
    std::memcpy(map + first / 4, &word, sizeof word);
    i = next;
  }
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
[[gnu::always_inline]] inline bool take_first(lv_worker* w, const map_view& m, lv_term* p) {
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
// caller has seen set. Inlined at its three places: a call made the passes
// save and load their registers around each of some two million chains.
[[gnu::always_inline]] inline void unthread_flagged(lv_worker* w, const map_view& m, lv_term* t,
                                                    const lv_term* new_address) {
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
  const uint8_t* map = m.map;
  const lv_term* area = m.start;
  lv_term* p = top;
  down_bits d{};
  if (p > base) d.load(map, area, p, base);
  while (p > base) {
    if (d.bits == 0) {
      // The cells below p in its map word have no bit, and so may the words
      // below: garbage cells and no box words, stepped over by their count,
      // unread.
      uint64_t clear = clear_cells_below(w, p, static_cast<uint64_t>(p - base));
      run += clear;
      p -= clear;
      if (p > base) d.load(map, area, p, base);
      continue;
    }
    if (p <= event) {
      if (boundary != nullptr && p <= boundary) {
        g.live_below_boundary = static_cast<uint64_t>(next_new - w->area_start);
        boundary = nullptr;
      }
      if (choice_h != nullptr && choice_h >= p) pass_choices(p);
      event = next_event();
    }
    auto bits = static_cast<unsigned>(d.bits >> 62);
    if (bits == 0) {
      // Garbage cells up to the next one with a bit in this word.
      auto n = static_cast<uint64_t>(__builtin_clzll(d.bits)) / 2;
      run += n;
      p -= n;
      d.bits <<= 2 * n;
      continue;
    }
    lv_term* c = p - 1;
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
      if (p > base) d.load(map, area, p, base);
      continue;
    }
    d.bits <<= 2;
    if ((bits & LV_GC_MARK) != 0) {
      end_run(p);
      next_new--;
      if ((bits & LV_GC_FIRST) != 0) {
        unthread_flagged(w, m, c, next_new);
        last = *c;
      }
      if (!lv_is_atomic(last)) {
        lv_term* t = lv_gc_target(last);
        if (t == c) {
          *c = reinterpret_cast<lv_term>(next_new) | (last & LV_TAG_MASK);
        } else if (t >= base && t < c) {
          thread_heap_cell(w, m, c, t);
          // t's flag is set now if it was not; the bits at hand show it
          // when t lies in their word.
          if (t >= d.word_lo) d.bits |= (uint64_t{LV_GC_FIRST} << 62) >> (2 * (c - 1 - t));
        }
      }
    } else {
      run++;
    }
    p = c;
  }
  pass_choices(base);
  if (next_new != base) LV_raise_fault("GC: marked cell count is wrong");
  if (boundary != nullptr) g.live_below_boundary = static_cast<uint64_t>(base - w->area_start);

  // Upward. A cell's mark bit stays set as the walk passes it: the bits are
  // read ahead of the walk only, and those of a word are cleared as the walk
  // leaves it.
  uint64_t nodes = 0;
  lv_term* dest = base;
  p = base + run;
  up_bits u{};
  // The cells of the word at hand that the walk has passed start here: their
  // mark bits are cleared as it leaves the word.
  const lv_term* passed = p;
  auto load = [&](const lv_term* q) {
    clear_marks(m.map, area, passed, q < u.word_hi ? q : u.word_hi);
    passed = q;
    u.load(map, area, q);
  };
  if (dest < new_top) u.load(map, area, p);
  while (dest < new_top) {
    if ((u.bits & LV_GC_MARK) == 0) {
      // The end of the word at hand, or the lowest cell of a garbage run,
      // which holds the run's length less one.
      load(p);
      if ((u.bits & LV_GC_MARK) == 0) {
        p += *p + 1;
        load(p);
        continue;
      }
    }
    if ((u.bits & LV_GC_FIRST) != 0) unthread_flagged(w, m, p, dest);
    lv_term v = *p;
    if (lv_heap_box_start(v)) {
      uint64_t cells = lv_heap_item_cells(v);
      for (uint64_t i = 0; i < cells; i++) dest[i] = p[i];
      dest += cells;
      p += cells;
      load(p);
      continue;
    }
    u.bits >>= 2;
    *dest = v;
    if (!lv_is_atomic(v)) {
      lv_term* t = lv_gc_target(v);
      if (t > p && t < top) {
        thread_heap_cell(w, m, dest, t);
        // As walking down: t's flag, in the bits at hand.
        if (t < u.word_hi) u.bits |= uint64_t{LV_GC_FIRST} << (2 * (t - p - 1));
      }
    } else if (v == LV_FUNCTOR_BDD_POS || v == LV_FUNCTOR_BDD_NEG) {
      nodes++;
    }
    dest++;
    p++;
  }
  if (base < new_top) clear_marks(m.map, area, passed, p < u.word_hi ? p : u.word_hi);
  g.bdd_nodes = nodes;
  return new_top;
}
