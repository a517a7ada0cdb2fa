// The operator table's native copy.
#include "text/op_table.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "core/atoms.h"
#include "core/predefined_atoms.h"
#include "core/unify.h"

namespace {

// Guards the pointer, not the entries: it is held just long enough to copy or replace the pointer,
// and lookups then run without it.
std::mutex table_lock;
std::shared_ptr<const lv_op_table> table;
// Set by op/3 before it changes the table, cleared by a load.
std::atomic<bool> out_of_date{false};

lv_term atom(const char* text) { return lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE); }

bool small_arg(lv_term t, int64_t* value) {
  t = lv_deref(t);
  if (!lv_is_small(t)) return false;
  *value = lv_small_value(t);
  return true;
}

// One op(Name, Class, Priority, Type) into the table.
bool add_op(lv_op_table* t, lv_term op, lv_term functor) {
  op = lv_deref(op);
  if (!lv_is_struct(op) || lv_struct_cells(op)[0] != functor) return false;
  const lv_term* cells = lv_struct_cells(op);
  lv_term name = lv_deref(cells[1]), cls = lv_deref(cells[2]), type = lv_deref(cells[4]);
  int64_t p = 0;
  // Priority 0 is refused because a 0 in an entry means that the name has no operator of that
  // class.
  if (!lv_is_atom(name) || !small_arg(cells[3], &p) || p < 1 || p > 1200) return false;
  auto priority = static_cast<int16_t>(p);
  // This creates an all-zero entry for a new name even when a check below fails; the caller then
  // drops the whole table.
  lv_op_entry& e = t->ops[name];
  // As a lookup of '$op'/4, the first operator of a name and class holds.
  if (cls == atom("prefix")) {
    // A repeated class returns before its type is checked, so the later term changes nothing.
    if (e.prefix > 0) return true;
    if (type != atom("fy") && type != atom("fx")) return false;
    e.prefix = priority;
    // A priority of 200 allows an argument of 200 for fy, but only 199 for fx.
    e.prefix_arg = type == atom("fy") ? priority : static_cast<int16_t>(priority - 1);
  } else if (cls == atom("infix")) {
    if (e.infix > 0) return true;
    e.infix = priority;
    if (type == atom("xfx")) {
      e.infix_left = e.infix_right = static_cast<int16_t>(priority - 1);
    } else if (type == atom("xfy")) {
      e.infix_left = static_cast<int16_t>(priority - 1);
      e.infix_right = priority;
    } else if (type == atom("yfx")) {
      // The y side may hold an operator of the same priority: yfx at 500 gives 500 on the left and
      // 499 on the right.
      e.infix_left = priority;
      e.infix_right = static_cast<int16_t>(priority - 1);
    } else {
      return false;
    }
  } else if (cls == atom("postfix")) {
    if (e.postfix > 0) return true;
    if (type != atom("yf") && type != atom("xf")) return false;
    e.postfix = priority;
    e.postfix_left = type == atom("yf") ? priority : static_cast<int16_t>(priority - 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const lv_op_table> lv_op_table_current() {
  std::lock_guard<std::mutex> hold(table_lock);
  return table;
}

int prolog_op_table_stamp(lv_worker* w) {
  int64_t stamp = 0;
  if (!small_arg(w->X[0], &stamp)) return 0;
  std::shared_ptr<const lv_op_table> t = lv_op_table_current();
  return t != nullptr && t->stamp == stamp ? 1 : 0;
}

int prolog_op_table_load(lv_worker* w) {
  // The new table is filled privately and published at the end, so a failed load leaves the
  // current copy and the out_of_date flag as they were.
  auto t = std::make_shared<lv_op_table>();
  if (!small_arg(w->X[0], &t->stamp)) return 0;
  const lv_term functor = lv_make_functor(atom("op"), 4);
  uint64_t n = 0;
  lv_term l = lv_deref(w->X[1]);
  for (; lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    if (!add_op(t.get(), lv_list_cells(l)[0], functor)) return 0;
    if (++n > (uint64_t{1} << 32)) return 0;  // a cyclic list
  }
  if (l != LV_ATOM_NIL) return 0;
  std::lock_guard<std::mutex> hold(table_lock);
  table = std::move(t);
  // Cleared while the lock is held: a reader that sees the flag cleared here has to wait for the
  // lock and so gets the new pointer.
  out_of_date = false;
  return 1;
}

int prolog_op_stamp_new(lv_worker* w) {
  // The generator is shared by all callers and changes its state with each draw, hence a lock of
  // its own.
  static std::mutex lock;
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  uint64_t value = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    value = random();
  }
  out_of_date = true;
  // A positive small integer, never 0 (the stamp of a table op/3 never
  // changed).
  int64_t stamp = static_cast<int64_t>(value >> 5) | 1;
  // The shift leaves at most 59 bits, so the stamp is not negative, and setting the lowest bit
  // turns a 0 into 1.
  return cunify(w, w->X[0], lv_make_small(stamp));
}

std::shared_ptr<const lv_op_table> lv_op_table_at(int64_t stamp) {
  if (out_of_date) return nullptr;
  std::shared_ptr<const lv_op_table> t = lv_op_table_current();
  if (t == nullptr || t->stamp != stamp) return nullptr;
  return t;
}

int prolog_op_native(lv_worker* w) {
  int64_t stamp = 0, cls = 0;
  lv_term name = lv_deref(w->X[1]);
  if (!small_arg(w->X[0], &stamp) || !small_arg(w->X[2], &cls) || !lv_is_atom(name) || out_of_date) return 0;
  std::shared_ptr<const lv_op_table> t = lv_op_table_current();
  if (t == nullptr || t->stamp != stamp) return 0;
  const lv_op_entry* e = t->find(name);
  int64_t p = 0, a1 = 0, a2 = 0;
  // A name without an entry leaves all three numbers at 0 and the call can still succeed; failure
  // is what tells the caller that the copy cannot answer.
  if (e != nullptr) {
    switch (cls) {
      case 0: p = e->prefix, a1 = e->prefix_arg; break;
      case 1: p = e->infix, a1 = e->infix_left, a2 = e->infix_right; break;
      case 2: p = e->postfix, a1 = e->postfix_left; break;
      // For every other class number, P is just 1 or 0, whether the name is an operator at all,
      // and not a priority.
      default: p = e->prefix > 0 || e->infix > 0 || e->postfix > 0 ? 1 : 0; break;
    }
  }
  return cunify(w, w->X[3], lv_make_small(p)) && cunify(w, w->X[4], lv_make_small(a1)) &&
         cunify(w, w->X[5], lv_make_small(a2));
}
