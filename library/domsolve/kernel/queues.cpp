// The propagation queues' life cycle and the engine hook.
#include "kernel/queues.h"

#include "kernel/fd_assert.h"
#include "kernel/handles.h"
#include "kernel/held_events.h"
#include "kernel/indexical.h"
#include "kernel/labeling.h"
#include "kernel/posting.h"
#include "kernel/propagation.h"
#include "kernel/roots.h"

#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/terms.h"

namespace {

fd_queue_block* block_of(const lv_foreign_env* env) { return fd_state(env)->queues; }

// Calls visit(slot) for every slot in use: each queue from head to tail
// (wrapping at the buffer's end), then the current-propagator cell.
template <typename Visit>
void for_each_slot(fd_queue_block* b, Visit visit) {
  for (fd_queue& q : b->queues)
    for (fd_termref_slot* s = q.head; s != q.tail;) {
      visit(s);
      if (++s == q.end) s = q.start;
    }
  visit(b->current);
}

// Clears the queued and running bits of a propagator ($global/6) or
// indexical ($indexical/8) that lies on the heap.
void clear_queued(const lv_foreign_env* env, lv_term t, int64_t bits) {
  if (!fd_is_struct(t) || !fd_on_heap(fd_engine_of(env), fd_struct_cells(t))) return;
  lv_term f = fd_functor_of(t);
  if (f != fd_functor(FD_ATOM_GLOBAL, 6) && f != fd_functor(FD_ATOM_INDEXICAL, 8)) return;
  lv_term* flags = &fd_struct_cells(t)[3];
  lv_term v = fd_deref(*flags);
  if (fd_is_small(v)) *flags = fd_make_small(fd_small_value(v) & ~bits);
}

// The same for an item known to be a propagator or indexical on the heap
// (all are while propagation runs): its flag word is mostly a small integer
// in place, whose bit is cleared with no check.
inline void clear_queued_live(const lv_foreign_env* env, lv_term t) {
  LV_ASSERT(fd_is_struct(t) && fd_on_heap(fd_engine_of(env), fd_struct_cells(t)) &&
            (fd_functor_of(t) == fd_functor(FD_ATOM_GLOBAL, 6) || fd_functor_of(t) == fd_functor(FD_ATOM_INDEXICAL, 8)));
  lv_term* flags = &fd_struct_cells(t)[3];
  if (fd_is_small(*flags)) [[likely]]
    *flags &= ~(fd_make_small(FD_PROP_QUEUED) ^ fd_make_small(0));
  else
    clear_queued(env, t, FD_PROP_QUEUED);
}

[[maybe_unused]] bool all_queues_empty(const fd_queue_block* b) {
  for (const fd_queue& q : b->queues)
    if (q.head != q.tail) return false;
  return true;
}

}  // namespace

fd_queue_block* fd_queue_create(const lv_foreign_env* env) {
  auto* b = static_cast<fd_queue_block*>(fd_rt::checkalloc(env, sizeof(fd_queue_block), 1));
  for (fd_queue& q : b->queues) {
    auto* buffer = static_cast<fd_termref_slot*>(fd_rt::checkalloc(env, FD_QUEUE_INITIAL_BYTES, 1));
    for (uint64_t i = 0; i < FD_QUEUE_INITIAL_BYTES / sizeof(fd_termref_slot); i++) buffer[i] = {0, 0};
    q.start = q.head = q.tail = buffer;
    q.end = buffer + FD_QUEUE_INITIAL_BYTES / sizeof(fd_termref_slot);
  }
  b->mask = 0;
  b->unused = 0;
  auto* running = static_cast<fd_running*>(fd_rt::checkalloc(env, sizeof(fd_running), 1));
  *running = fd_running{{FD_NIL, 0}, 0, 0, 0, 0, 0, 0, nullptr};
  b->current = &running->slot;
  return b;
}

void fd_queue_grow(const lv_foreign_env* env, int queue) {
  fd_queue& q = block_of(env)->queues[queue];
  int64_t n = q.end - q.start;
  int64_t head = q.head - q.start;
  auto* buffer = static_cast<fd_termref_slot*>(
      fd_rt::checkrealloc(env, q.start, n * sizeof(fd_termref_slot), 2 * n * sizeof(fd_termref_slot), 1));
  for (int64_t i = n; i < 2 * n; i++) buffer[i] = {0, 0};
  // The wrapped part (start up to head) moves behind the old end, so the
  // items still run from head onwards.
  for (int64_t i = 0; i < head; i++) buffer[n + i] = buffer[i];
  q.start = buffer;
  q.end = buffer + 2 * n;
  q.head = buffer + head;
  q.tail = buffer + n + head;
}

void fd_queue_again(const lv_foreign_env* env, int queue, lv_term item) {
  if (!fd_is_ref(fd_deref(fd_arg(item, 4)))) return;
  int64_t flags = fd_item_flags(item);
  if (flags & FD_PROP_QUEUED) return;
  fd_set_item_flags(item, flags | FD_PROP_QUEUED);
  fd_queue_push_back(env, queue, item);
}

void fd_queue_reset(const lv_foreign_env* env, bool live) {
  fd_queue_block* b = block_of(env);
  // The queues of propagators and indexicals, whose items carry the queued
  // bit: those whose mask bit is set.
  constexpr uint32_t FLAGGED = 1u << 4 | 1u << 6 | 1u << 7 | 1u << 8;
  for (uint32_t m = b->mask & FLAGGED; m != 0; m &= m - 1) {
    fd_queue& queue = b->queues[__builtin_ctz(m)];
    // The items lie from head up to tail, or up to the buffer's end and on
    // from its start when they wrap: one or two runs without a wrap test.
    fd_termref_slot* runs[2][2] = {{queue.head, queue.tail}, {queue.tail, queue.tail}};
    if (queue.tail < queue.head) {
      runs[0][1] = queue.end;
      runs[1][0] = queue.start;
    }
    if (live) {
      for (auto& run : runs)
        for (fd_termref_slot* s = run[0]; s != run[1]; s++) clear_queued_live(env, s->term);
    } else {
      for (auto& run : runs)
        for (fd_termref_slot* s = run[0]; s != run[1]; s++) clear_queued(env, s->term, FD_PROP_QUEUED);
    }
  }
  // A queue whose bit is clear is empty already (the loop clears a bit
  // only once its queue is empty): only the others are emptied.
  for (uint32_t m = b->mask; m != 0; m &= m - 1) {
    fd_queue& q = b->queues[__builtin_ctz(m)];
    q.head = q.tail = q.start;
  }
  LV_ASSERT(all_queues_empty(b));
  b->mask = 0;
  clear_queued(env, b->current->term, FD_PROP_QUEUED | FD_PROP_RUNNING);
  fd_running* r = fd_running_of(b);
  *r = fd_running{{FD_NIL, 0}, 0, 0, 0, 0, 0, 0, r->watch};
  fd_events_resume(env);
}

void fd_queue_unwound(const lv_foreign_env* env, const lv_term* heap_top) {
  fd_queue_block* b = block_of(env);
  const fd_engine* w = fd_engine_of(env);
  // Terms on the heap at or above heap_top were made after the catch and
  // are gone once the unwinding releases the heap above it.
  auto gone = [&](lv_term t) {
    if (fd_is_atomic(t)) return false;
    const lv_term* p = reinterpret_cast<const lv_term*>(t & ~FD_TAG_MASK);
    return p >= heap_top && p < w->H;
  };
  fd_kernel_tables* t = fd_tables(env);
  if (t != nullptr && gone(t->daemon_propagator.term)) t->daemon_propagator.term = FD_NIL;
  fd_events_resume(env);
  if ((fd_solver_flags(env) & FD_FLAG_PROPAGATING) == 0) {
    fd_queue_reset(env);
    return;
  }
  // What stays valid stays queued (running an item whose wake-up the
  // unwinding undoes costs a run, no more). An entry is one slot, or
  // several read together: queue 0 holds groups of four (domain, event,
  // partners, base), queue 3 pairs (value, item); an entry goes as a whole
  // when any of its terms is gone.
  for (uint32_t m = b->mask; m != 0; m &= m - 1) {
    int n = __builtin_ctz(m);
    fd_queue& q = b->queues[n];
    int group = n == 0 ? 4 : n == 3 ? 2 : 1;
    fd_termref_slot* kept = q.head;
    for (fd_termref_slot* s = q.head; s != q.tail;) {
      fd_termref_slot entry[4];
      bool keep = true;
      for (int i = 0; i < group; i++) {
        LV_ASSERT(s != q.tail);
        entry[i] = *s;
        keep = keep && !gone(s->term);
        if (++s == q.end) s = q.start;
      }
      if (!keep) continue;
      for (int i = 0; i < group; i++) {
        *kept = entry[i];
        if (++kept == q.end) kept = q.start;
      }
    }
    q.tail = kept;
  }
  // The item that was running is not queued (its run, or what followed it,
  // raised): its bits are cleared, so that a later change queues it again.
  if (gone(b->current->term))
    b->current->term = FD_NIL;
  else
    clear_queued(env, b->current->term, FD_PROP_QUEUED | FD_PROP_RUNNING);
  fd_cycle_forget(env);
}

void fd_queue_open(const lv_foreign_env* env) {
  int64_t flags = fd_solver_flags(env);
  if ((flags & FD_FLAG_BATCH) != 0) return;
  fd_queue_reset(env);
  fd_set_solver_flags(env, flags | FD_FLAG_PROPAGATING);
}

void fd_queue_close(const lv_foreign_env* env) {
  int64_t flags = fd_solver_flags(env);
  if ((flags & FD_FLAG_BATCH) != 0) return;
  fd_set_solver_flags(env, flags & ~FD_FLAG_PROPAGATING);
  block_of(env)->current->term = FD_NIL;
  fd_running* r = fd_running_of(block_of(env));
  r->runs = 0;
  r->watching = 0;
  r->prolog_item = 0;
  fd_events_resume(env);
}

void fd_queue_destroy(const lv_foreign_env* env) {
  fd_solver_state* state = fd_state(env);
  fd_queue_block* b = state->queues;
  if (b == nullptr) return;
  if (env->engine != nullptr) {
    // The flag word without trailing: nothing of the solver outlives this.
    lv_term flags = fd_deref(fd_termref(env, FD_SLOT_SOLVER_FLAGS));
    if (fd_is_struct(flags)) fd_struct_cells(flags)[1] = fd_make_small(0);
  }
  for (fd_queue& q : b->queues) fd_rt::checkdealloc(env, q.start, 1, 1);
  fd_cycle_free(env, fd_running_of(b));
  fd_rt::checkdealloc(env, fd_running_of(b), 1, 1);
  fd_rt::checkdealloc(env, b, 1, 1);
  state->queues = nullptr;
}

namespace {

// Calls visit(word) for every term word the solver holds outside the heap:
// the queue slots in use and the current propagator while propagation is
// under way, and always the daemon's propagator slot and the pinned words,
// whose slot copies are visited (fd_pins_to_slots has made them). A pinned
// word holds [] or the list rest of a set on the heap.
template <typename Visit>
void for_each_root(const lv_foreign_env* env, bool propagating, fd_termref_slot* noted, Visit visit) {
  if (propagating) for_each_slot(block_of(env), [&](fd_termref_slot* s) { visit(&s->term); });
  if (noted != nullptr) visit(&noted->term);
  fd_kernel_tables* t = fd_tables(env);
  if (t == nullptr) return;
  visit(&t->daemon_propagator.term);
  for (int64_t i = 0; i < t->pin_count; i++) {
    lv_term* word = &t->pins[i].slot.term;
    if (fd_is_list(*word) || *word == FD_NIL) visit(word);
  }
}

}  // namespace

int64_t fd_engine_hook(void* data, lv_worker*, int64_t event, int64_t argument) {
  auto* env = static_cast<lv_foreign_env*>(data);
  fd_queue_block* b = block_of(env);
  if (b == nullptr) return 0;
  bool propagating = (fd_solver_flags(env) & FD_FLAG_PROPAGATING) != 0;
  fd_termref_slot* noted = fd_noted_goal_root(env);  // the goal of an overflow noted while propagating
  switch (event) {
    case 1:  // the heap moved by argument bytes
      fd_cycle_forget(env);
      fd_pins_to_slots(env);
      for_each_root(env, propagating, noted, [&](lv_term* word) {
        if (!fd_is_atomic(*word)) *word += static_cast<uint64_t>(argument);
      });
      fd_pins_follow(env);
      break;
    case 2:  // mark
      fd_pins_to_slots(env);
      for_each_root(env, propagating, noted, [&](lv_term* word) { fd_rt::mark_term(env, *word); });
      break;
    case 3:  // relocate the words that point at or above argument
      fd_cycle_forget(env);
      for_each_root(env, propagating, noted, [&](lv_term* word) {
        lv_term* target = reinterpret_cast<lv_term*>(*word & ~FD_TAG_MASK);
        if (!fd_is_atomic(*word) && reinterpret_cast<int64_t>(target) >= argument)
          fd_rt::into_relocation_chain(env, target, word);
      });
      break;
    case 4:  // visit every slot
      if (propagating)
        for_each_slot(b, [&](fd_termref_slot* s) { reinterpret_cast<void (*)(fd_termref_slot*)>(argument)(s); });
      if (noted != nullptr) reinterpret_cast<void (*)(fd_termref_slot*)>(argument)(noted);
      break;
    case 5:  // reset
      if (!propagating) fd_queue_reset(env);
      break;
    case 6:  // $fd_labeling/7 hands over its alternative
      fd_label_step(env, reinterpret_cast<const uint32_t*>(argument), 0);
      break;
    case 7:  // a handle on the cleanup chain is due for release
      return fd_release_handle(env, static_cast<lv_term>(argument));
    case 8:  // an exception unwinds to a catch whose saved heap top is argument
      fd_queue_unwound(env, reinterpret_cast<const lv_term*>(argument));
      break;
    case 9:  // the runtime's events are due: they wait while a propagation is open
      return fd_events_due(env, propagating);
    default:
      break;
  }
  return 0;
}

void fd_free_definition_chain(void* env, uint64_t* chain) {
  fd_forget_definition_table(static_cast<lv_foreign_env*>(env), chain);
  fd_release_definition_chain(static_cast<lv_foreign_env*>(env), reinterpret_cast<void**>(chain));
}
