// The runtime's asynchronous events wait while a propagation is open: what
// an event runs (a query that posts or labels, say) would otherwise land in
// the middle of the propagation and take it for its own. The runtime asks
// through the engine hook before it runs events; once the propagation has
// ended, the solver asks for an event check, which runs them.
#pragma once

#include <cstdint>

#include "kernel/engine.h"
#include "kernel/queues.h"
#include "kernel/solver_state.h"

// The engine hook's answer to LV_FD_EVENT_EVENTS_DUE: 1 when the events
// must wait (a propagation is open), noting that they do; else 0. queued is
// the number of events in the runtime's queue. While an item runs at the
// Prolog level, a failure there can end the propagation by backtracking,
// which no close or reset sees: with events queued the check is forced
// again, so that each check of the item's run asks anew and the first after
// the propagation has gone runs them. With none queued it is not: the check
// may have come for a wake-up, a collection or a stack shift, and forcing it
// again would make every call of the item run the event handler, without end.
inline int64_t fd_events_due(const lv_foreign_env* env, bool propagating, int64_t queued) {
  fd_kernel_tables* t = fd_tables(env);
  if (!propagating || t == nullptr) return 0;
  t->events_waiting = 1;
  if (queued != 0 && fd_running_of(fd_state(env)->queues)->prolog_item != 0)
    if (fd_engine* w = fd_engine_of(env); w != nullptr) fd_request_event(w);
  return 1;
}

// The propagation has ended (closed, failed, emptied or unwound): events
// that waited for it are run at the engine's next event check.
inline void fd_events_resume(const lv_foreign_env* env) {
  fd_kernel_tables* t = fd_tables(env);
  if (t == nullptr || t->events_waiting == 0) return;
  t->events_waiting = 0;
  if (fd_engine* w = fd_engine_of(env); w != nullptr) fd_request_event(w);
}
