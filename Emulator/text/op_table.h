// The operator table as the native parser reads it: a copy of the
// operators of '$op'/4 (boot/ops.pl, the one source of truth), taken by
// Prolog when the table's stamp changed. op/3 gives the table a new random
// stamp (kept on prolog's blackboard, so that a saved state carries it);
// before a native parse the reader loads the copy again unless it was
// taken at that stamp; the writer checks the stamp once per write. A copy
// is never changed once published: a parse holds the copy it started with.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/worker.h"

// The priorities of one name's operators (0 for a class it is none of) and
// the highest priorities of their arguments.
struct lv_op_entry {
  int16_t prefix = 0, prefix_arg = 0;
  int16_t infix = 0, infix_left = 0, infix_right = 0;
  int16_t postfix = 0, postfix_left = 0;
};

struct lv_op_table {
  std::unordered_map<lv_term, lv_op_entry> ops;
  int64_t stamp = 0;

  const lv_op_entry* find(lv_term name) const {
    auto it = ops.find(name);
    return it == ops.end() ? nullptr : &it->second;
  }
};

// The copy loaded last, or null before the first load.
std::shared_ptr<const lv_op_table> lv_op_table_current();

// The copy when it was loaded at the stamp and is not out of date, else
// null.
std::shared_ptr<const lv_op_table> lv_op_table_at(int64_t stamp);

// $op_table_stamp(+Stamp): the copy was loaded at Stamp.
int prolog_op_table_stamp(lv_worker* w);
// $op_table_load(+Stamp, +Ops): a new copy of Ops, a list of
// op(Name, Class, Priority, Type), published as loaded at Stamp. Fails for
// a list of anything else.
int prolog_op_table_load(lv_worker* w);
// $op_stamp_new(-Stamp): a new random stamp, a positive small integer; the
// copy is out of date from now until it is loaded again.
int prolog_op_stamp_new(lv_worker* w);
// $op_native(+Stamp, +Name, +Class, -P, -A1, -A2): the operator Name of the
// Class (0 prefix, 1 infix, 2 postfix, 3 any) in the copy: P its priority
// or 0 for none, A1 and A2 the highest priorities of its arguments (the
// left and the right one of an infix operator). Fails when the copy was not
// loaded at Stamp or is out of date, and for a Name that is no atom: the
// caller then looks the table up.
int prolog_op_native(lv_worker* w);
