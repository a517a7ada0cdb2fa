// Relocation after the first stack block moved or was re-divided.
//
// A word is moved by the part of the old block its address falls in: into
// the old heap [heap start, H] it moves by the heap delta, into the old local
// stack [local base, local end] by the local delta; atomic words and words
// pointing anywhere else stay. The tag bits are kept. Checking the range
// (rather than trusting the tag alone) keeps words that point outside the
// stacks, and stale words, from being corrupted.
//
// The roots are, in this order: the registered cells (global term
// references), the term-reference array (every slot, so that argument
// registers above X255, kept above the top, are covered), the argument
// registers X0-X255, the pending error's culprit and the context words that
// hold stack addresses (arg_vector); then the heap, the trail, the local
// stack and the choicepoints, starting with a temporary frame below B that
// holds the current local top, H, E and CP.
#include "core/stack_shift.h"

#include "core/bdd_tables.h"
#include "core/gc_queue.h"
#include "core/errors.h"
#include "core/fd_hooks.h"
#include "core/heap_parse.h"
#include "core/startup_records.h"
#include "core/termrefs.h"
#include "core/thread_time.h"
#include "lvio/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

struct relocation {
  uint64_t heap_lo, heap_span;  // old heap [lo, lo + span]
  int64_t heap_delta;
  uint64_t local_lo, local_span;  // old local stack [lo, lo + span]
  int64_t local_delta;

  lv_term move(lv_term t) const {
    if ((t & LV_TAG_MASK) == LV_TAG_ATOMIC) return t;
    uint64_t a = t & ~LV_TAG_MASK;
    if (a - heap_lo <= heap_span) return t + static_cast<uint64_t>(heap_delta);
    if (a - local_lo <= local_span) return t + static_cast<uint64_t>(local_delta);
    return t;
  }
  void cell(lv_term* p) const { *p = move(*p); }
  void cells(lv_term* p, lv_term* end) const {
    for (; p < end; p++) *p = move(*p);
  }
  template <typename T>
  void address(T*& p) const {
    p = reinterpret_cast<T*>(move(reinterpret_cast<lv_term>(p)));
  }
};

// The heap's words, the longest part of the walk. A heap word points into
// the heap or outside the block, never into the local stack (see
// lv_relocate_local), so only the heap's range is checked. A pointer word is
// its cell's address (a multiple of 8) plus a tag below 4: its distance from
// the old heap start is below span + 8 exactly when the cell lies in
// [start, start + span], so the tag need not be cleared first.
struct heap_move {
  uint64_t lo;     // the old heap start
  uint64_t limit;  // its span + 8
  uint64_t delta;

  // The item at p (a cell, or a box whose words are never read as
  // pointers); returns the place after it.
  lv_term* item(lv_term* p) const {
    lv_term word = *p++;
    if ((word & LV_TAG_MASK) != LV_TAG_ATOMIC) {
      if (word - lo < limit) p[-1] = word + delta;
    } else if (static_cast<int64_t>(word) < 0 && lv_heap_box_start(word)) {
      // A box header is negative: other atomic words are passed over at
      // the sign test.
      p += lv_box_value_words(word) + 1;
    }
    return p;
  }
};

#if defined(__x86_64__)
// Four words at a time: each pointer word in range takes the delta, the
// others add 0, and the four are stored back whole. Only the words before
// the first one that is negative and atom-tagged (a box header or the
// attributed-variable marker) are taken so; that item is stepped over alone
// and the next four start after it. Returns where it stopped, fewer than
// four words before end.
[[gnu::target("avx2")]] lv_term* relocate_heap_wide(lv_term* p, lv_term* end, const heap_move& m) {
  constexpr uint64_t SIGN = uint64_t{1} << 63;
  const __m256i tag_mask = _mm256_set1_epi64x(static_cast<int64_t>(LV_TAG_MASK));
  const __m256i atom_mask = _mm256_set1_epi64x(7);
  const __m256i atom_tag = _mm256_set1_epi64x(static_cast<int64_t>(LV_TAG_ATOM));
  const __m256i lo = _mm256_set1_epi64x(static_cast<int64_t>(m.lo));
  const __m256i sign = _mm256_set1_epi64x(static_cast<int64_t>(SIGN));
  // An unsigned x < limit is a signed (x ^ SIGN) < (limit ^ SIGN).
  const __m256i limit = _mm256_set1_epi64x(static_cast<int64_t>(m.limit ^ SIGN));
  const __m256i delta = _mm256_set1_epi64x(static_cast<int64_t>(m.delta));
  const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
  while (end - p >= 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i atomic = _mm256_cmpeq_epi64(_mm256_and_si256(v, tag_mask), tag_mask);
    __m256i in = _mm256_cmpgt_epi64(limit, _mm256_xor_si256(_mm256_sub_epi64(v, lo), sign));
    __m256i add = _mm256_andnot_si256(atomic, _mm256_and_si256(in, delta));
    __m256i atom = _mm256_cmpeq_epi64(_mm256_and_si256(v, atom_mask), atom_tag);
    auto marked = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(atom, v))));
    if (marked == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_add_epi64(v, add));
      p += 4;
      continue;
    }
    // The words below lane k only.
    auto k = static_cast<unsigned>(__builtin_ctz(marked));
    add = _mm256_and_si256(add, _mm256_cmpgt_epi64(_mm256_set1_epi64x(k), lanes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_add_epi64(v, add));
    p = m.item(p + k);
  }
  return p;
}
#endif

void relocate_heap(lv_term* p, lv_term* end, const relocation& r) {
  const heap_move m{r.heap_lo, r.heap_span + 8, static_cast<uint64_t>(r.heap_delta)};
#if defined(__x86_64__)
  if (lvio_cpu_has_avx2()) p = relocate_heap_wide(p, end, m);
#endif
  while (p < end) p = m.item(p);
}

inline lv_term* add_bytes(lv_term* p, int64_t delta) {
  return reinterpret_cast<lv_term*>(reinterpret_cast<char*>(p) + delta);
}

inline lv_term add_bytes(lv_term t, int64_t delta) { return t + static_cast<uint64_t>(delta); }

void relocate(lv_worker* w, const relocation& r, bool scan_heap) {
  // The temporary frame: the registers that the choicepoint walk below
  // moves with the saved ones.
  lv_term* frame = w->B - sizeof(lv_choicepoint) / 8;
  lv_choicepoint* saved = lv_choice_view(frame);
  saved->alt = reinterpret_cast<lv_term>(lv_try_alternative(&lv_startup.relocation_alternative));
  saved->local_top = lv_make_ref(w->local_top);
  saved->h = lv_make_ref(w->H);
  saved->e = lv_make_ref(w->E);
  saved->cp = reinterpret_cast<lv_term>(w->CP);

  lv_for_each_registered_slot([&](lv_termref_slot* s) { r.cell(&s->term); });
  for (int32_t i = 0; i < w->termref_capacity; i++) r.cell(&w->termrefs[i].term);
  r.cells(w->X, w->X + LV_X_REGISTERS);
  r.cell(lv_pending_error_culprit_cell());
  r.address(w->arg_vector);

  lv_term* old_h = w->H;
  // The heap has moved already: it is scanned at its new place, up to the
  // new place of the old H.
  if (scan_heap) relocate_heap(w->area_start, add_bytes(old_h, r.heap_delta), r);
  r.cells(w->trail_base + 1, w->TR);
  // The local stack sits at its new place; local_top is still the old one.
  r.cells(w->local_base + 2, add_bytes(w->local_top, r.local_delta));

  for (lv_term* b = frame; b < w->choice_base; b = lv_choice_prev(b)) {
    lv_choicepoint* c = lv_choice_view(b);
    c->local_top = add_bytes(c->local_top, r.local_delta);
    c->h = add_bytes(c->h, r.heap_delta);
    c->e = add_bytes(c->e, r.local_delta);
    r.cells(c->args, lv_choice_prev(b));
  }

  w->local_top = saved->saved_local_top();
  w->H = saved->saved_h();
  w->E = saved->saved_e();
  lv_make_choice_current(w, w->B);
}

relocation make_relocation(lv_term* heap_start, lv_term* heap_top, int64_t heap_delta, lv_term* local_base,
                           lv_term* local_end, int64_t local_delta) {
  relocation r;
  r.heap_lo = reinterpret_cast<uint64_t>(heap_start);
  r.heap_span = reinterpret_cast<uint64_t>(heap_top) - r.heap_lo;
  r.heap_delta = heap_delta;
  r.local_lo = reinterpret_cast<uint64_t>(local_base);
  r.local_span = reinterpret_cast<uint64_t>(local_end) - r.local_lo;
  r.local_delta = local_delta;
  return r;
}

}  // namespace

void lv_relocate_after_shift(lv_worker* w, int64_t heap_delta, int64_t local_delta, lv_term* old_heap_start,
                             lv_term* old_local_base, lv_term* old_local_end) {
  if (heap_delta == 0 && local_delta == 0) return;
  uint64_t start = lv_thread_cpu_ms();
  relocation r = make_relocation(old_heap_start, w->H, heap_delta, old_local_base, old_local_end, local_delta);
  relocate(w, r, heap_delta != 0);
  if (heap_delta != 0) lv_bdd_shift_adjust(w, heap_delta, w->H);
  lv_call_fd_hook(LV_FD_EVENT_RELOCATED, heap_delta);
  if (heap_delta != 0) lv_shift_stats.heap_shifts++;
  lv_shift_stats.shifts++;
  lv_shift_stats.shift_ms += lv_thread_cpu_ms() - start;
}

void lv_relocate_local(lv_worker* w, int64_t local_delta, lv_term* old_local_base, lv_term* old_local_end) {
  if (local_delta == 0) return;
  uint64_t start = lv_thread_cpu_ms();
  // No heap word points into the local stack, so the heap is not scanned.
  relocation r = make_relocation(w->area_start, w->H, 0, old_local_base, old_local_end, local_delta);
  relocate(w, r, false);
  lv_shift_stats.shifts++;
  lv_shift_stats.shift_ms += lv_thread_cpu_ms() - start;
}
