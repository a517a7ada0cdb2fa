// Helpers of the stream built-ins.
#include "streams/stream_builtin_args.h"

#include "core/atoms.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "streams/std_streams.h"
#include "streams/stream_internal.h"

namespace {

// Cells of the largest integer: a box of one value word and its trailer.
constexpr int64_t INTEGER_CELLS = 3;

lv_term name_atom(const char* name) { return lv_atom_from_text(name, LV_ATOM_FIND_OR_CREATE); }

}  // namespace

// Refs are followed first, so a bound variable works like its value. False leaves *value
// untouched, so a caller has to check the result before reading it.
bool lv_integer_arg(lv_term t, int64_t* value) {
  t = lv_deref(t);
  if (lv_is_small(t)) {
    *value = lv_small_value(t);
    return true;
  }
  if (!lv_is_integer_box(t)) return false;
  const lv_term* cells = lv_struct_cells(t);
  // A box with more value words holds an integer that does not fit in int64_t; it is refused
  // rather than cut short.
  if (lv_box_value_words(cells[0]) != 1) return false;
  *value = static_cast<int64_t>(cells[1]);
  return true;
}

bool lv_unify_integer(lv_worker* w, unsigned slot, int64_t value, unsigned live) {
  // Room for the boxed form is reserved even though a small value needs none. X[slot] is read only
  // after this step, and live has to count that register too: slot 1 needs live of at least 2.
  lv_heap_room(w, INTEGER_CELLS, live);
  return cunify(w, w->X[slot], lv_make_integer(w, value)) != 0;
}

int lv_raise_code(lv_worker* w, int64_t code, bool output, const char* name, unsigned arity, int64_t argument) {
  return lv_raise_stream_error(w, code, output, name_atom(name), arity, argument);
}

int lv_raise_pending(lv_worker* w, const char* name, unsigned arity, int64_t argument) {
  return lv_raise_builtin_error(w, LV_ATOM_PROLOG, name_atom(name), arity, argument);
}

int lv_raise_error(lv_worker* w, int32_t code, const char* message, const char* name, unsigned arity,
                   int64_t argument) {
  // Arguments count from 1 here, so argument 1 is X[0]; 0 would index before the registers.
  lv_set_pending_error(code, message, lv_deref(w->X[argument - 1]));
  return lv_raise_pending(w, name, arity, argument);
}

lv_stream* lv_fast_stream_arg_general(lv_term t, bool input, uint64_t required) {
  t = lv_deref(t);
  lv_stream* s;
  if (lv_is_ref(t)) {
    s = input ? lv_streams.current_input : lv_streams.current_output;
  } else {
    // A handle, the form of every stream term a program holds, is looked
    // up directly, from its wrapper first; an alias goes the general way.
    if (lv_is_struct(t) && lv_struct_cells(t)[0] == lv_make_functor(LV_ATOM_STREAM_WRAPPER_, 1))
      t = lv_deref(lv_struct_cells(t)[1]);
    // Aliases and malformed terms both end here; the general decoder tells them apart and checks
    // the capabilities itself.
    if (!lv_is_small(t)) return lv_get_stream_arg(t, required | LV_CAP_QUIET, 0);
    s = lv_stream_of_handle(lv_small_value(t));
  }
  // Every required bit has to be present, not just one of them. The null test covers an unset
  // current stream as well as a handle that finds no stream.
  return s != nullptr && (s->capabilities & required) == required ? s : nullptr;
}

// Strips one wrapper only and does not check that the content names a stream.
lv_term lv_stream_unwrap(lv_term t) {
  t = lv_deref(t);
  if (lv_is_struct(t) && lv_struct_cells(t)[0] == lv_make_functor(LV_ATOM_STREAM_WRAPPER_, 1))
    return lv_deref(lv_struct_cells(t)[1]);
  return t;
}

// Tests the form alone: an atom that is no alias, or an integer that is no live handle, still
// gives true.
bool lv_looks_like_stream(lv_term t) {
  t = lv_deref(t);
  t = lv_stream_unwrap(t);
  return lv_is_atom(t) || lv_is_integer(t);
}
