// The propagation queues' block (ten circular buffers of 16-byte slots, the
// mask of queues that may hold items and the current-propagator cell), what
// opens, closes, resets and frees them, and the engine hook that keeps the
// terms they hold valid across garbage collection and stack shifts.
#pragma once

#include <cstdint>

#include "kernel/engine.h"
#include "kernel/runtime.h"

struct dvar;

constexpr int FD_QUEUE_COUNT = 10;
constexpr uint64_t FD_QUEUE_INITIAL_BYTES = 64;

struct fd_queue {
  fd_termref_slot* start;
  fd_termref_slot* end;
  fd_termref_slot* head;  // items are taken here
  fd_termref_slot* tail;  // and appended here; empty when head == tail
};

struct fd_queue_block {
  fd_queue queues[FD_QUEUE_COUNT];
  uint32_t mask;  // bit q set: queue q may be non-empty
  uint32_t unused;
  fd_termref_slot* current;  // {the propagator being run or [], 0}
};
static_assert(sizeof(fd_queue_block) == 336);

// The current-propagator cell, with what the loop keeps about the run
// beside it. A propagator may hold one variable in several positions (a
// working copy each); when it writes one copy back, the copies of the other
// positions have not seen the change, so the propagator must run again,
// as it would if those positions held distinct variables made equal.
// One write of a variable's bounds while the loop watches for a cycle: the
// variable's attribute, the item that wrote (terms, forgotten whenever the
// heap moves), the steps of its bounds, and the fixed-step relations
// between two bounds that the item's constraint implies and that give the
// written bounds exactly (cycles.cpp; 0 when none does); the same for the
// inner edges of a domain of two intervals (the first's maximum, the
// second's minimum), where it has two before and after. Loose: a write by
// a constraint of the relations' tables that none of them explains, whose
// steps are compared only by their signs (a divisor's bound written from
// a quotient moves by steps that vary). Run: the number of the item's run
// in the propagation (the writes of one run share it).
struct fd_cycle_write {
  lv_term attribute;
  lv_term item;
  int64_t min_step;
  int64_t max_step;
  int64_t relations;
  int64_t low_step;
  int64_t high_step;
  int64_t edge_relations;
  bool loose = false;
  uint64_t run = 0;
};
constexpr int64_t FD_CYCLE_RING = 512;
// A variable a cycle moves, its steps a round, and the bounds it takes
// when the cycle is moved on to its last round (edges: the inner edges of
// a domain of two intervals instead, min the low one and max the high).
struct fd_cycle_jump {
  lv_term attribute;
  int64_t up;    // the minimum's step (the low edge's)
  int64_t down;  // the maximum's step (the high edge's)
  lv_term min, max;
  bool edges = false;
};
// The most names the watch compares goals with (cycles.cpp).
constexpr int FD_CYCLE_NAMES = 40;
// The items a propagation runs before the loop watches its writes.
constexpr uint64_t FD_CYCLE_WATCH_AFTER = 4096;

// A write by a lex_chain pair's propagator, noted before it is made
// (cycles.cpp): the written variable's place, whether it is in the first
// vector, and the other element's bound then.
struct fd_lex_write {
  bool valid, first;
  int64_t place, source;
};

struct fd_cycle_watch {
  fd_cycle_write ring[FD_CYCLE_RING];  // the last writes, write n at n % FD_CYCLE_RING
  int64_t count;                       // writes noted
  int64_t anchor;                      // the write the current period began with, or -1
  int64_t streak;                      // periods in a row equal to the one before
  int32_t jumps_ready;                 // the moves of a cycle found (after the watch in its block), waiting to be made
  int32_t pending_hole;                // whether the domain before had two intervals
  // While a propagator of tasks writes its records back, those records:
  // the bounds its run leaves (the later ones not yet written), else none.
  dvar* const* records;
  int64_t record_count;
  lv_term pending_attribute;           // the write under way: its variable, its domain and its bounds before
  lv_term pending_domain;
  lv_term pending_min;
  lv_term pending_max;
  int64_t pending_low;                 // and its inner edges then
  int64_t pending_high;
  fd_lex_write pending_lex;            // and what a lex_chain pair's write relates, if one makes it
  // Creeping by steps that vary from round to round, which the periods
  // above never see repeat: the write the next like one is compared with
  // (or -1), the writes found like the one before them, and the attribute
  // whose linear constraints are then to be checked for an integer
  // solution (0: none asked for yet), once per watch.
  int64_t loose_anchor;
  int64_t loose_repeats;
  lv_term suspect;
  int32_t suspect_asked;
  lv_term names[FD_CYCLE_NAMES];       // the atoms of those names, looked up when the watch is made
};

struct fd_running {
  fd_termref_slot slot;  // {the propagator or indexical being run or [], 0}
  // While a record of the running propagator is written back: its
  // attribute field (the reference to the position's attribute cell, which
  // the position's daemons name), else 0.
  lv_term writing;
  // Suspensions of the running propagator itself (not daemons, so with no
  // position) that the write woke, and the queue of the first of them. One
  // is taken for the position written; two or more mean another position.
  int32_t self_wakes;
  int32_t self_queue;
  // Nonzero: the queue that takes the running propagator back once its run
  // is over, since a write changed a variable it holds in another position.
  int32_t rerun;
  // Items run in this propagation, and the cycle watch once they pass
  // FD_CYCLE_WATCH_AFTER (cycles.cpp).
  uint64_t runs;
  int32_t watching;
  fd_cycle_watch* watch;
  // Nonzero while the item last taken runs at the Prolog level (the driver
  // handed it back): a failure there backtracks out of the propagation
  // without closing it (held_events.h).
  int32_t prolog_item = 0;
};

inline fd_running* fd_running_of(fd_queue_block* b) { return reinterpret_cast<fd_running*>(b->current); }

// The records a propagator of tasks is about to write back (none: null, 0),
// for the cycle watch, while it watches.
inline void fd_cycle_exporting(fd_queue_block* b, dvar* const* records, int64_t count) {
  fd_running* r = fd_running_of(b);
  if (!r->watching) return;
  r->watch->records = records;
  r->watch->record_count = count;
}

// The flag bits of a propagator's or indexical's flag word (its third
// argument).
enum : int64_t { FD_PROP_QUEUED = 1, FD_PROP_REQUEUE = 4, FD_PROP_RUNNING = 8 };

fd_queue_block* fd_queue_create(const lv_foreign_env* env);
// Empties the queues, clearing the queued bits of their items. live: the
// items are known to be valid terms on the heap (a failure while
// propagating); else each is checked first (the queues may still hold
// items of a branch that backtracking left).
void fd_queue_reset(const lv_foreign_env* env, bool live = false);
// An exception unwinds to a catch whose choicepoint saved heap_top (before
// the trail is undone): with no propagation open, the queues are emptied;
// with one open (the catch lies inside it: a wake-up goal's, say), the
// items made since the catch leave the queues, which then hold only what
// outlives the unwinding. So the queues never hold a term the unwinding
// takes away, and propagation needs no catch of its own.
void fd_queue_unwound(const lv_foreign_env* env, const lv_term* heap_top);
void fd_queue_open(const lv_foreign_env* env);
void fd_queue_close(const lv_foreign_env* env);
void fd_queue_destroy(const lv_foreign_env* env);

// The hooks installed with LV_install_fd_hooks.
int64_t fd_engine_hook(void* env, lv_worker* w, int64_t event, int64_t argument);
void fd_free_definition_chain(void* env, uint64_t* chain);
