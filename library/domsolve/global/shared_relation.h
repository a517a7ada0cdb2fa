// Relation data built once and shared by reference count between the
// propagators over it (tables, AC-3 relations). The builder hands it out as
// the term Common = -(Handle, 0), whose block holds one reference; every
// propagator takes one more at its first call, and the Common term's block
// is retired once the announced number of users have taken theirs. The
// relation goes with its last reference.
#pragma once

#include <cstdint>

#include "kernel/runtime.h"

// The head every shared relation starts with.
struct fd_shared_relation {
  int32_t refcount, users;
  // Frees the relation's data (called when the count reaches 0).
  void (*free_data)(const lv_foreign_env* env, fd_shared_relation* r);
};

// Drops one reference; the last frees the relation.
void fd_relation_release(const lv_foreign_env* env, fd_shared_relation* r);

// Binds common (a term reference) to -(Handle, 0), its block holding the
// relation's first reference. false: common did not unify (the call then
// fails).
bool fd_relation_make_common(lv_foreign_env* env, fd_shared_relation* r, lv_term_ref common);

// The relation of a Common term, or null when it is no such term or its
// block is already retired.
fd_shared_relation* fd_relation_of(lv_term common);

// A propagator's first call takes a reference through the Common term in
// argument i of its state; the last announced user retires the Common
// term's block (trailed, so backtracking revives it).
void fd_relation_take(const lv_foreign_env* env, fd_shared_relation* r, lv_term state, int i);
