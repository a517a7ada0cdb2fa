// The write-back at the end of a run of a propagator of tasks.
#pragma once

#include "global/pairs.h"
#include "kernel/queues.h"
#include "kernel/solver_state.h"

// Exports the records (fd_export_records), telling the cycle watch which
// they are while they are written back: it reads a write at every time
// the records hold it.
inline void fd_export_task_records(const lv_foreign_env* env, dvar* const* records, int64_t count,
                                   lv_term_ref actions) {
  fd_cycle_exporting(fd_state(env)->queues, records, count);
  fd_export_records(env, records, count, actions);
  fd_cycle_exporting(fd_state(env)->queues, nullptr, 0);
}
