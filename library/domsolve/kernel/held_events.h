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

// The engine hook's answer to LV_FD_EVENT_EVENTS_DUE: 0 when no
// propagation is open; else the events must wait, which is noted. The
// answer is 2 while an item runs at the Prolog level: a failure there can
// end the propagation by backtracking, which no close or reset sees, so the
// runtime forces the check again while events are queued, and the first
// check after the propagation has gone runs them. Else 1. Forcing it with
// none queued (a check made for a wake-up, a collection or a stack shift)
// would make every call of the item run the event handler, without end.
inline int64_t fd_events_due(const lv_foreign_env* env, bool propagating) {
  fd_kernel_tables* t = fd_tables(env);
  if (!propagating || t == nullptr) return 0;
  t->events_waiting = 1;
  return fd_running_of(fd_state(env)->queues)->prolog_item != 0 ? 2 : 1;
}

// The propagation has ended (closed, failed, emptied or unwound): events
// that waited for it are run at the engine's next event check.
inline void fd_events_resume(const lv_foreign_env* env) {
  fd_kernel_tables* t = fd_tables(env);
  if (t == nullptr || t->events_waiting == 0) return;
  t->events_waiting = 0;
  if (fd_engine* w = fd_engine_of(env); w != nullptr) fd_request_event(w);
}
