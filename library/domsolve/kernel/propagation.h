// Propagation: suspensions on variables, the queues they are woken into,
// the tells that narrow a variable's domain and wake its suspensions, and
// the loop that serves the queues.
//
// Every word kept in a queue slot is a term (tagged small integers for the
// plain numbers of an item), so the collector and the stack shifter can
// read and move all of them.
#pragma once

#include <cstdint>

#include "kernel/queues.h"
#include "kernel/fd_assert.h"
#include "kernel/runtime.h"
#include "kernel/solver_state.h"
#include "kernel/terms.h"

// Event bits of a wake-up.
enum : int64_t {
  FD_EVENT_DOM = 1,
  FD_EVENT_MIN = 2,
  FD_EVENT_MAX = 4,
  FD_EVENT_FIXED = 8,
  FD_EVENT_VAL = 16,
  FD_EVENT_BOUND = 0x20,  // the variable was bound: every suspension, pushed at the front
};

// Suspension kinds: the queue an item goes to.
enum : int64_t {
  FD_KIND_IMPLICATION_0 = 0,
  FD_KIND_IMPLICATION_1 = 1,
  FD_KIND_DISEQUATION = 2,
  FD_KIND_WATCHER = 3,
  FD_KIND_INDEXICAL = 4,
  FD_KIND_DAEMON = 5,
  FD_KIND_GLOBAL_VAL = 6,
  FD_KIND_GLOBAL_MINMAX = 7,
  FD_KIND_GLOBAL_DOM = 8,
};

constexpr int FD_QUEUE_BINDINGS = 9;

// Queue slots: pushed and taken inline (every wake-up pushes, every item
// served takes), a full buffer grown out of line.
void fd_queue_grow(const lv_foreign_env* env, int queue);
inline bool fd_queue_empty(const fd_queue& q) { return q.head == q.tail; }

// b: the solver's queue block, where the caller holds it.
inline void fd_queue_push_back(const lv_foreign_env* env, fd_queue_block* b, int queue, lv_term term) {
  fd_queue& q = b->queues[queue];
  *q.tail = {term, 0};
  if (++q.tail == q.end) q.tail = q.start;
  b->mask |= 1u << queue;
  if (q.tail == q.head) fd_queue_grow(env, queue);
}
inline void fd_queue_push_back(const lv_foreign_env* env, int queue, lv_term term) {
  fd_queue_push_back(env, fd_state(env)->queues, queue, term);
}
// A propagator or indexical that must run again once its run is over: marked
// queued and pushed at the back of queue, unless its status is closed
// (entailed meanwhile) or it is queued already.
void fd_queue_again(const lv_foreign_env* env, int queue, lv_term item);

inline void fd_queue_push_front(const lv_foreign_env* env, int queue, lv_term term) {
  fd_queue_block* b = fd_state(env)->queues;
  fd_queue& q = b->queues[queue];
  if (q.head == q.start) q.head = q.end;
  *--q.head = {term, 0};
  b->mask |= 1u << queue;
  if (q.tail == q.head) fd_queue_grow(env, queue);
}

inline lv_term fd_queue_take(fd_queue& q) {
  LV_ASSERT(q.head != q.tail);
  lv_term t = q.head->term;
  if (++q.head == q.end) q.head = q.start;
  return t;
}
inline lv_term fd_queue_take(const lv_foreign_env* env, int queue) {
  return fd_queue_take(fd_state(env)->queues->queues[queue]);
}

// A daemon function: (env, the propagator's block, the attribute cell's
// address, the propagator) -> 1 or 3 run the propagator, 4 failure, else
// nothing to do.
typedef int64_t (*fd_daemon_fn)(lv_foreign_env* env, void* block, lv_term* attribute_cell, lv_term* propagator);

// Suspensions.
void fd_enqueue(const lv_foreign_env* env, lv_term suspension, int64_t mask, lv_term value);
void fd_enqueue_list(const lv_foreign_env* env, int64_t mask, lv_term attribute, lv_term value);
// Adds a suspension of item to the attribute for the event term (dom(_),
// min(_), max(_), minmax(_), val(_), or the functor word of one); X registers xreg and xreg + 1 hold the
// attribute and the item while heap room is made.
// A suspension array's capacity, and whether its word accounts for a
// suspension of event mask m at position i: the union of the masks holds m
// (or is not known), and the positions a change of bounds walks hold i
// when m waits for more than values.
int64_t fd_suspension_capacity(lv_term array);
bool fd_suspension_word_covers(lv_term array, int64_t i, int64_t m);
void fd_add_suspension(const lv_foreign_env* env, lv_term attribute, lv_term event, lv_term item, lv_term value,
                       int xreg);

// Tells. attribute and var are parked in X registers xreg, xreg + 1 while
// heap room is made. A set told must not be empty.
// The event of telling value to a variable whose domain was old.
int64_t fd_value_event(lv_term old, lv_term value);
void fd_tell_value(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term value, int xreg);
void fd_tell_interval(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term min, lv_term max,
                      int64_t event, int xreg);
void fd_tell_fdset(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term set, int xreg);
void fd_tell_fdset_globalize(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term set, int xreg);
// A value taken out from strictly inside the bounds of a finite domain of
// small integers (X #\= C splitting an interval): whether the domain is of
// that kind with the value inside its bounds (-1: not), and then whether
// the value is in it (1) or not (0); and the tell for 1, which copies the
// intervals before the value's, shares those after it and keeps the
// bounds, the size one less.
int fd_inner_member(lv_term domain, lv_term value);
void fd_tell_without_inner(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term value, int xreg);
void fd_wake(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t event, int xreg);
int64_t fd_prune_and_wake(const lv_foreign_env* env, lv_term var, int64_t event, lv_term value, int xreg);
// The domain of a coreferenced partner: the domain shifted by shift.
lv_term fd_coref_shift(const lv_foreign_env* env, lv_term domain, int64_t shift);

// The loop: -1 failure, 0 every queue empty, 1 an indexical in *out, 2 a
// propagator in *out.
int fd_propagate(lv_foreign_env* env, lv_term* out, int64_t arg);
// Writing back a record of the running propagator: what the wake-ups it
// causes tell about the propagator's other positions on the variable.
// attribute is the record's attribute field (its position). A daemon of the
// running propagator at another position is queued as if the propagator
// were not running (fd_wakes_other_position says so); the propagator's own
// suspensions woken are counted (fd_note_self_wake), and two or more have
// it run again once its run is over.
void fd_write_begin(const lv_foreign_env* env, lv_term attribute);
void fd_write_end(const lv_foreign_env* env);
bool fd_wakes_other_position(const lv_foreign_env* env, lv_term daemon);
void fd_note_self_wake(const lv_foreign_env* env, int64_t queue);
// The cycle watch (cycles.cpp): started once a propagation has run many
// items, fed with every write of a bound while it runs, forgotten when the
// heap moves. When it has found a cycle, fd_cycle_take_jumps moves its
// bounds on to its last round.
void fd_cycle_watch_start(const lv_foreign_env* env);
void fd_cycle_watch_stop(const lv_foreign_env* env);
void fd_cycle_forget(const lv_foreign_env* env);
void fd_cycle_note_before(const lv_foreign_env* env, lv_term attribute);
void fd_cycle_note_after(const lv_foreign_env* env);
bool fd_cycle_jump_ready(const lv_foreign_env* env);
void fd_cycle_take_jumps(lv_foreign_env* env);
// When the same propagators have kept moving the same bounds the same way
// by steps that vary, the variable of one of them (once per watch), for the
// Prolog level to check the linear constraints around it; else 0.
lv_term fd_cycle_take_suspect(const lv_foreign_env* env);
void fd_cycle_free(const lv_foreign_env* env, fd_running* r);
// Whether two attributes are one variable's or two kept equal up to a
// constant (coreferenced); *offset: the other's value less the one's.
bool fd_coreferenced(lv_term one, lv_term other, int64_t* offset);
// Walks a propagator's actions list: 1 go on, 0 failure.
int fd_run_actions(lv_foreign_env* env, lv_term_ref propagator, lv_term actions);
// Adds 1 to the failure weight of every variable of a propagator.
void fd_bump_weights(lv_term propagator);

// The flag word (third argument) of a propagator or indexical term.
int64_t fd_item_flags(lv_term item);
void fd_set_item_flags(lv_term item, int64_t flags);
// A flag bit of a propagator beside those of queues.h: its daemons are woken
// only when their variable is fixed, since no bound change can give it work
// while its state stays as it is now or as it was earlier (the write is not
// undone by backtracking). The propagator clears it before a change of its
// state that ends this.
constexpr int64_t FD_PROP_VALUES_ONLY = 16;
// A flag bit of a propagator whose daemons only decide whether to queue it
// (they keep no state of their own): while it waits in its queue, not
// running, a wake-up of one of them has nothing to do and is not queued.
// The daemon queue is served before the propagators' queues, so the
// propagator is still queued when the daemon's turn would have come. Set
// once, when its daemons are attached.
constexpr int64_t FD_PROP_IDLE_QUEUED = 32;
// A flag bit of a propagator whose daemon function only reads (domains and
// the propagator's flags: no heap, no write, no failure) to decide whether
// to queue it: a wake-up calls it at once, where a daemon item would be
// queued, served and read back. Set once, when its daemons are attached.
constexpr int64_t FD_PROP_DAEMON_AT_WAKE = 128;
// Sets or clears FD_PROP_VALUES_ONLY on a propagator, writing only a change.
void fd_set_values_only(lv_term propagator, bool on);

// The work of queues 1-3 and the indexical evaluator, done elsewhere: the
// handlers answer 1 (go on) or 0 (failure); the evaluator 1 (go on), 0
// (failure) or -1 (an exception was raised).
int fd_implication_handler(lv_foreign_env* env, lv_term item);
int fd_disequation_handler(lv_foreign_env* env, lv_term item);
int fd_watcher_handler(lv_foreign_env* env, lv_term value, lv_term item);
// The indexical's actions go to the term reference `actions`, which the
// caller lends (one per propagation loop, not one per indexical run).
int fd_run_indexical(lv_foreign_env* env, lv_term_ref indexical, lv_term_ref actions);
