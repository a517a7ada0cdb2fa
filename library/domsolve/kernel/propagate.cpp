// The propagation loop: serves the queues, lowest set mask bit first, doing
// in C all it can and stopping at an indexical or a propagator to run.
#include "kernel/attributes.h"
#include "kernel/engine.h"
#include "kernel/fdset.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

fd_queue_block* block_of(const lv_foreign_env* env) { return fd_state(env)->queues; }

void clear_bit(fd_queue_block* b, int q) { b->mask &= ~(1u << q); }
void clear_bit_when_empty(fd_queue_block* b, int q) {
  if (fd_queue_empty(b->queues[q])) clear_bit(b, q);
}

// Whether the chain of references from t passes a cell of the list.
bool bound_here(const fd_words* cells, lv_term t) {
  for (; fd_is_ref(t); t = *fd_ref_cell(t)) {
    for (int64_t i = 0; i < cells->count; i++)
      if (cells->data[i] == reinterpret_cast<uint64_t>(fd_ref_cell(t))) return true;
    if (fd_is_unbound_cell(fd_ref_cell(t))) break;
  }
  return false;
}

// A coreferenced variable's value shared with every partner on the list.
int share_value(lv_foreign_env* env, lv_term event_word, lv_term list, lv_term base) {
  int64_t event = fd_small_value(event_word);
  int64_t v = fd_small_value(base);
  // Room for a queued binding per partner first, so that nothing moves
  // while the list is walked.
  fd_engine* w = fd_engine_of(env);
  int64_t words = 3 * fd_list_length(list) + FD_HEAP_RESERVE_CELLS;
  if (w->heap_hard_limit - w->H < words) {
    w->X[0] = list;
    fd_rt::call_overflow(env, words, 1);
    list = w->X[0];
  }
  // The variables this walk binds: a partner unified with one of them from
  // Prolog (two attributes, one variable) still has its suspensions woken.
  fd_words bound;
  fd_words_init(&bound);
  int result = 1;
  for (lv_term t = fd_deref(list); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    lv_term entry = fd_deref(fd_list_cells(t)[0]);
    int64_t key = fd_small_value(fd_deref(fd_arg(entry, 1)));
    lv_term attribute = fd_deref(fd_arg(entry, 2));
    lv_term value = fd_make_small(v - key);
    lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
    if (!fd_is_ref(var)) {
      // Only a value shared must agree with a partner bound meanwhile; an
      // older item of a bounds or domain change carries no value.
      if ((event & FD_EVENT_VAL) != 0 && var != value) {
        result = 0;
        break;
      }
      if ((event & FD_EVENT_VAL) != 0 && bound_here(&bound, fd_arg(attribute, FD_ATTR_VAR)))
        fd_enqueue_list(env, event | FD_EVENT_BOUND, attribute, value);
      continue;
    }
    if (event & FD_EVENT_VAL) fd_words_push(env, &bound, reinterpret_cast<uint64_t>(fd_ref_cell(var)));
    int64_t e = fd_prune_and_wake(env, var, event, value, 1);
    if (e > 0) fd_enqueue_list(env, e, attribute, value);
  }
  fd_words_free(env, &bound);
  return result;
}

// Serves one daemon item: 0 failure, 1 go on. The daemon gets the
// propagator in a slot the engine hook keeps valid, since it may make heap
// room (and may update the term there). Of the item's words only the
// status is a variable: the others are the values attach() wrote, read as
// they are.
int run_daemon(lv_foreign_env* env, fd_queue_block* b, lv_term item) {
  const lv_term* a = fd_struct_cells(item);
  if (!fd_is_ref(fd_deref(a[4]))) return 1;
  LV_ASSERT(fd_is_struct(a[1]) && fd_is_atomic(a[2]) && fd_is_small(a[5]) && fd_is_atomic(a[6]));
  lv_term* slot = &fd_tables(env)->daemon_propagator.term;
  *slot = a[1];
  auto* cell = static_cast<lv_term*>(fd_term_pointer(a[2]));
  void* block = fd_term_pointer(a[6]);
  int queue = static_cast<int>(fd_small_value(a[5]));
  fd_scratch_reset(env);
  auto daemon = reinterpret_cast<fd_daemon_fn>(static_cast<void**>(block)[1]);
  int64_t r = daemon(env, block, cell, slot);
  lv_term prop = fd_deref(*slot);
  *slot = FD_NIL;
  if (r == 1 || r == 3) {
    int64_t flags = fd_item_flags(prop);
    if ((flags & FD_PROP_QUEUED) == 0) {
      // Marked queued, as every other way of queueing a propagator does, so
      // that two daemons of one propagator do not queue it twice.
      fd_set_item_flags(prop, flags | FD_PROP_QUEUED);
      fd_queue_push_back(env, b, queue, prop);
    }
  } else if (r == 4) {
    fd_bump_weights(prop);
    return 0;
  }
  return 1;
}

// Module fd_sums, or null while it is not loaded.
const lv_module* sums_module(const lv_foreign_env* env) {
  fd_kernel_tables* t = fd_tables(env);
  if (t->sums_module == nullptr) t->sums_module = fd_rt::find_module(env, fd_rt::atom(env, "fd_sums"), 0);
  return t->sums_module;
}

// The pending bindings of variables that carry other attributes too. One
// left with the sums' notes alone is bound as it is: waking it would run
// the Prolog wake-up for a check that does nothing on an integer, and the
// Booleans of a reified count carry those notes.
int run_bindings(lv_foreign_env* env) {
  fd_queue_block* b = block_of(env);
  fd_queue& q = b->queues[FD_QUEUE_BINDINGS];
  fd_engine* w = fd_engine_of(env);
  const lv_module* module = fd_state(env)->module;
  for (fd_termref_slot* s = q.head; s != q.tail;) {
    lv_term var = fd_deref(fd_arg(s->term, 1));
    if (fd_is_ref(var)) fd_rt::delete_attributes(env, var, module);
    if (++s == q.end) s = q.start;
  }
  typedef int single_fn(lv_worker*, lv_term, const lv_module*);
  single_fn* single = fd_rt::support<single_fn>(env, LV_SUPPORT_single_attribute);
  const lv_module* sums = sums_module(env);
  int result = 1;
  while (!fd_queue_empty(q)) {
    lv_term item = fd_queue_take(env, FD_QUEUE_BINDINGS);
    lv_term var = fd_deref(fd_arg(item, 1));
    lv_term value = fd_deref(fd_arg(item, 2));
    if (fd_is_ref(var) && fd_is_small(value) && sums != nullptr && single(fd_rt::worker(env), var, sums)) {
      fd_bind(env, fd_ref_cell(var), value);
    } else if (fd_is_ref(var)) {
      fd_bind_waking(env, fd_ref_cell(var), value);
      fd_request_event(w);
      w->wakeup_count++;
    } else if (var != value) {
      result = -1;
      break;
    }
  }
  q.head = q.tail = q.start;
  clear_bit(b, FD_QUEUE_BINDINGS);
  return result;
}

// The cycle watch's notes of a write, kept out of line: inlined, they
// made every write save and restore all the registers the watch uses,
// watched or not.
[[gnu::noinline]] void note_before(const lv_foreign_env* env, lv_term attribute) {
  fd_cycle_note_before(env, attribute);
}
[[gnu::noinline]] void note_after(const lv_foreign_env* env) { fd_cycle_note_after(env); }

}  // namespace

void fd_write_begin(const lv_foreign_env* env, lv_term attribute) {
  fd_running* r = fd_running_of(block_of(env));
  r->writing = attribute;
  r->self_wakes = 0;
  if (r->watching) note_before(env, attribute);
}

void fd_write_end(const lv_foreign_env* env) {
  fd_running* r = fd_running_of(block_of(env));
  if (r->self_wakes >= 2 && r->rerun == 0) r->rerun = r->self_queue;
  r->writing = 0;
  if (r->watching) note_after(env);
}

bool fd_wakes_other_position(const lv_foreign_env* env, lv_term daemon) {
  lv_term writing = fd_running_of(block_of(env))->writing;
  // A record read straight from an attribute names no position.
  if (writing == 0 || !fd_is_ref(writing)) return false;
  return fd_term_pointer(fd_deref(fd_arg(daemon, 2))) != fd_ref_cell(writing);
}

void fd_note_self_wake(const lv_foreign_env* env, int64_t queue) {
  fd_running* r = fd_running_of(block_of(env));
  if (r->writing == 0) return;
  if (r->self_wakes++ == 0) r->self_queue = static_cast<int32_t>(queue);
}

void fd_bump_weights(lv_term propagator) {
  for (lv_term t = fd_deref(fd_arg(propagator, 5)); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    lv_term entry = fd_deref(fd_list_cells(t)[0]);
    if (!fd_is_compound_struct(entry) || fd_functor_arity(fd_functor_of(entry)) < 1) continue;
    lv_term attribute = fd_deref(fd_arg(entry, 1));
    if (fd_functor_of(attribute) != FD_FUNCTOR_V_7) continue;
    lv_term* weight = &fd_struct_cells(attribute)[FD_ATTR_WEIGHT];
    lv_term v = fd_deref(*weight);
    if (fd_is_small(v) && fd_small_value(v) < FD_SMALL_MAX) *weight = fd_make_small(fd_small_value(v) + 1);
  }
}

int fd_propagate(lv_foreign_env* env, lv_term* out, int64_t) {
  fd_queue_block* b = block_of(env);
  int result = 0;
  while (b->mask != 0) {
    int q = __builtin_ctz(b->mask);
    switch (q) {
      case 0:
        while (!fd_queue_empty(b->queues[0])) {
          fd_queue_take(env, 0);  // the domain, which the partners already hold
          lv_term event = fd_queue_take(env, 0);
          lv_term list = fd_queue_take(env, 0);
          lv_term base = fd_queue_take(env, 0);
          if (!share_value(env, event, list, base)) {
            result = -1;
            goto done;
          }
        }
        clear_bit(b, 0);
        break;
      case 1:
        while (!fd_queue_empty(b->queues[1])) {
          int r = fd_implication_handler(env, fd_queue_take(env, 1));
          if (r <= 0) {
            result = r == 0 ? -1 : -2;
            goto done;
          }
        }
        clear_bit(b, 1);
        break;
      case 2: {
        lv_term item = fd_queue_take(env, 2);
        clear_bit_when_empty(b, 2);
        int r = fd_disequation_handler(env, item);
        if (r <= 0) {
          result = r == 0 ? -1 : -2;
          goto done;
        }
        break;
      }
      case 3: {
        lv_term value = fd_queue_take(env, 3);
        lv_term item = fd_queue_take(env, 3);
        clear_bit_when_empty(b, 3);
        if (fd_is_ref(fd_deref(fd_arg(item, 4)))) {
          int r = fd_watcher_handler(env, value, item);
          if (r <= 0) {
            result = r == 0 ? -1 : -2;
            goto done;
          }
        }
        break;
      }
      case 4:
      case 6:
      case 7:
      case 8:
        while (!fd_queue_empty(b->queues[q])) {
          lv_term item = fd_queue_take(env, q);
          if (fd_is_ref(fd_deref(fd_arg(item, 4)))) {
            clear_bit_when_empty(b, q);
            *out = item;
            result = q == 4 ? 1 : 2;
            goto done;
          }
          fd_set_item_flags(item, fd_item_flags(item) & ~FD_PROP_QUEUED);
        }
        clear_bit(b, q);
        break;
      case 5:
        while (!fd_queue_empty(b->queues[5])) {
          if (!run_daemon(env, b, fd_queue_take(b->queues[5]))) {
            result = -1;
            goto done;
          }
        }
        clear_bit(b, 5);
        break;
      case FD_QUEUE_BINDINGS:
        if (run_bindings(env) < 0) {
          result = -1;
          goto done;
        }
        break;
      default:
        clear_bit(b, q);
        break;
    }
  }
done:
  return result;
}
