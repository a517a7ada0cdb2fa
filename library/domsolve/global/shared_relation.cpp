/*
 * Counts the references to relation data that several propagators share. Wrapping a relation in a
 * Common term adds no reference: the term's block takes over the one the builder already counted.
 * Propagators find the relation through that term and add their own, and the block's destructor
 * gives its one back through the same release function.
 */
#include "global/shared_relation.h"

#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/term_helpers.h"

namespace {

// The block of a Common term's handle.
struct common_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_shared_relation* relation;
};

void common_destroy(void* p) {
  auto* b = static_cast<common_block*>(p);
  fd_relation_release(b->env, b->relation);
  fd_free(b->env, b);
}

}  // namespace

void fd_relation_release(const lv_foreign_env* env, fd_shared_relation* r) {
  if (--r->refcount > 0) return;
  r->free_data(env, r);
}

bool fd_relation_make_common(lv_foreign_env* env, fd_shared_relation* r, lv_term_ref common) {
  lv_term_ref pair[2] = {fd_rt::new_term_ref(env), fd_rt::new_term_ref(env)};
  lv_term_ref made = fd_rt::new_term_ref(env);
  fd_rt::put_variable(env, pair[0]);
  fd_rt::put_integer(env, pair[1], 0);
  auto* cb = static_cast<common_block*>(fd_new_handle_block(env, sizeof(common_block), fd_termref(env, pair[0]), 0));
  cb->destroy = common_destroy;
  cb->env = env;
  cb->relation = r;
  fd_rt::cons_functor(env, made, fd_rt::atom(env, "-"), 2, pair);
  // The block owns the relation's reference even when this fails.
  bool ok = fd_rt::unify(env, made, common);
  fd_rt::reset_term_refs(env, pair[0]);
  return ok;
}

fd_shared_relation* fd_relation_of(lv_term common) {
  common = fd_deref(common);
  if (!fd_is_compound_struct(common) || fd_functor_arity(fd_functor_of(common)) != 2) return nullptr;
  lv_term handle = fd_deref(fd_arg(common, 1));
  if (!fd_is_list(handle) || !fd_is_ref(fd_deref(fd_list_cells(handle)[0]))) return nullptr;  // retired
  return static_cast<common_block*>(fd_handle_pointer(handle))->relation;
}

void fd_relation_take(const lv_foreign_env* env, fd_shared_relation* r, lv_term state, int i) {
  // The new reference is counted before the block can be retired, so the relation outlives the
  // block. With users at 2, the first call leaves 1 and the second reaches 0 and retires it.
  r->refcount++;
  if (--r->users <= 0) fd_propagator_entailed(env, state, i);
}
