// fzn_name_key/2 and fzn_resolve/5: the FlatZinc front end's name table,
// read from C. The table is library(flatzinc)'s names(Count, e(K, Depth,
// Tree)), Tree a tree of c/N nodes over K buckets, each bucket a list of
// n(Name, Key, Value, Elements) (Elements an array's elements as
// e(Length, Depth, Tree), or none). fzn_resolve gives what the front end's
// fzn_value/4 gives for the expressions it meets almost always: integers,
// true and false, names, array elements at an integer index, and array
// literals of these. For anything else it gives 0, binding nothing, and the
// front end evaluates the expression itself (and reports its errors).
//
// Nothing is allocated while terms are read: the heap room a result needs
// is counted and made first, and the terms are then read again from their
// term references, so that no word read before a collection is used after.

#include "flatzinc/fzn_lexer.h"
#include "kernel/engine.h"
#include "kernel/foreign_predicates.h"
#include "kernel/state_terms.h"
#include "kernel/terms.h"

namespace {

// Widest node of the trees (the front end's buckets and arrays).
constexpr int64_t NODE_WIDTH = 128;

// A name's key: its atom's index mixed, 28 bits. An atom's word stays the
// same while the table holds the atom.
int64_t name_key(lv_term atom) {
  uint64_t x = (atom >> 3) * 0x9E3779B97F4A7C15ull;
  return static_cast<int64_t>(x >> 36);
}

// The dereferenced argument i (from 1) of t when t is a structure of
// exactly that arity, or 0.
lv_term arg_of(lv_term t, unsigned arity, unsigned i) {
  if (fd_functor_arity(fd_functor_of(t)) != arity || fd_functor_of(t) == 0) return 0;
  return fd_deref(fd_arg(t, i));
}

// The leaf of a tree of the given depth (c/N nodes of NODE_WIDTH places
// below the root) that holds place i (from 0), and the place in it (from
// 1); false for a tree of another shape.
bool tree_place(lv_term tree, int64_t depth, int64_t i, lv_term* leaf, unsigned* pos) {
  int64_t span = 1;
  for (int64_t d = 1; d < depth; d++) span *= NODE_WIDTH;
  for (int64_t d = depth; d > 1; d--) {
    if (fd_functor_of(tree) == 0) return false;
    int64_t c = i / span;
    if (c >= fd_functor_arity(fd_functor_of(tree))) return false;
    tree = fd_deref(fd_arg(tree, static_cast<unsigned>(c + 1)));
    i %= span;
    span /= NODE_WIDTH;
  }
  if (fd_functor_of(tree) == 0 || i >= fd_functor_arity(fd_functor_of(tree))) return false;
  *leaf = tree;
  *pos = static_cast<unsigned>(i + 1);
  return true;
}

// The cells of the entry n/4 of name in the table, or null.
const lv_term* entry_of(lv_term table, lv_term name) {
  lv_term buckets = arg_of(table, 2, 2);
  lv_term k = arg_of(buckets, 3, 1), depth = arg_of(buckets, 3, 2);
  if (!fd_is_small(k) || !fd_is_small(depth) || fd_small_value(k) <= 0) return nullptr;
  lv_term leaf;
  unsigned pos;
  int64_t i = name_key(name) & (fd_small_value(k) - 1);
  if (!tree_place(fd_deref(fd_arg(buckets, 3)), fd_small_value(depth), i, &leaf, &pos)) return nullptr;
  for (lv_term l = fd_deref(fd_arg(leaf, pos)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term e = fd_deref(fd_list_cells(l)[0]);
    if (arg_of(e, 4, 1) == name) return fd_struct_cells(e);
  }
  return nullptr;
}

// The atom false, which is no predefined atom (looked up per call: a word
// kept across calls could outlive the runtime that made it).
lv_term false_atom(const lv_foreign_env* env) { return fd_rt::atom(env, "false"); }

struct resolver {
  lv_term table;
  lv_term* heap;       // where the next list cells go, or null while counting
  lv_term false_word;  // the atom false
};

// The value of a name, an integer, true or false, or an array element:
// a word to copy (an unbound variable's word is its own address, so the
// copy refers to it), or 0.
lv_term simple_value(const resolver& r, lv_term e, const lv_foreign_env* env) {
  if (fd_is_small(e)) return e;
  if (fd_is_atom(e)) {
    if (e == FZN_ATOM_TRUE) return fd_make_small(1);
    if (e == r.false_word) return fd_make_small(0);
    const lv_term* entry = entry_of(r.table, e);
    return entry == nullptr ? 0 : entry[3];
  }
  lv_term f = fd_functor_of(e);
  if (f != fd_functor(FZN_ATOM_SUBSCRIPT, 2)) return 0;
  lv_term array = fd_deref(fd_arg(e, 1));
  lv_term index = fd_deref(fd_arg(e, 2));
  if (!fd_is_atom(array) || !(fd_is_small(index) || fd_is_atom(index))) return 0;
  index = fd_is_small(index) ? index : simple_value(r, index, env);
  if (index == 0) return 0;
  index = fd_deref(index);
  const lv_term* entry = entry_of(r.table, array);
  if (entry == nullptr || !fd_is_small(index)) return 0;
  lv_term elements = fd_deref(entry[4]);
  lv_term n = arg_of(elements, 3, 1), depth = arg_of(elements, 3, 2);
  int64_t i = fd_small_value(index);
  if (!fd_is_small(n) || !fd_is_small(depth) || i < 1 || i > fd_small_value(n)) return 0;
  lv_term leaf;
  unsigned pos;
  if (!tree_place(fd_deref(fd_arg(elements, 3)), fd_small_value(depth), i - 1, &leaf, &pos)) return 0;
  return fd_arg(leaf, pos);
}

// The value of an expression as simple_value, or of an array literal [Es]:
// Es itself when its elements are all integers, else the list of their
// values, built at r.heap (whose cells it counts in *cells, when r.heap is
// null, and gives 1 for a list to build). 0 when it has none.
lv_term value(resolver& r, lv_term e, const lv_foreign_env* env, int64_t* cells) {
  if (!fd_is_list(e)) return simple_value(r, e, env);
  lv_term es = fd_deref(fd_list_cells(e)[0]);
  if (fd_deref(fd_list_cells(e)[1]) != FD_NIL) return 0;
  bool integers = true;
  int64_t n = 0;
  lv_term l = es;
  for (; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), n++)
    if (!fd_is_small(fd_deref(fd_list_cells(l)[0]))) integers = false;
  if (l != FD_NIL) return 0;
  if (integers) return es;
  if (r.heap == nullptr) {
    *cells += 2 * n;
    return 1;
  }
  lv_term* first = r.heap;
  for (l = es; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term v = simple_value(r, fd_deref(fd_list_cells(l)[0]), env);
    if (v == 0) return 0;
    r.heap[0] = v;
    r.heap[1] = fd_make_list(r.heap + 2);
    r.heap += 2;
  }
  r.heap[-1] = FD_NIL;
  return fd_make_list(first);
}

// fzn_resolve's work: 1 with the value in result, or 0.
int64_t resolve(lv_foreign_env* env, fd_t table, fd_t expression, fd_w whole, fd_t result) {
  // Counting: the cells of the lists to build, and of the call.
  resolver r{fd_deref(fd_termref(env, table)), nullptr, false_atom(env)};
  lv_term e = fd_deref(fd_termref(env, expression));
  unsigned arity = 0;
  if (whole != 0) {
    if (fd_functor_of(e) == 0 || fd_is_list(e)) return 0;
    arity = fd_functor_arity(fd_functor_of(e));
  }
  int64_t cells = whole != 0 ? 1 + arity : 0;
  if (whole != 0) {
    for (unsigned i = 1; i <= arity; i++)
      if (value(r, fd_deref(fd_arg(e, i)), env, &cells) == 0) return 0;
  } else if (value(r, e, env, &cells) == 0) {
    return 0;
  }
  // Building, the terms read again after the room is made.
  fd_heap_room(env, cells + FD_HEAP_RESERVE_CELLS, 0);
  fd_engine* w = fd_engine_of(env);
  lv_term* start = w->H;
  r.table = fd_deref(fd_termref(env, table));
  e = fd_deref(fd_termref(env, expression));
  lv_term out;
  if (whole != 0) {
    lv_term* goal = start;
    r.heap = start + 1 + arity;
    goal[0] = fd_functor_of(e);
    for (unsigned i = 1; i <= arity; i++) {
      lv_term v = value(r, fd_deref(fd_arg(e, i)), env, &cells);
      if (v == 0) return 0;
      goal[i] = v;
    }
    out = fd_make_struct(goal);
  } else {
    r.heap = start;
    out = value(r, e, env, &cells);
    if (out == 0) return 0;
  }
  w->H = r.heap;
  fd_termref(env, result) = out;
  return 1;
}

}  // namespace

int64_t fzn_name_key(lv_foreign_env* env, fd_t name) {
  lv_term a = fd_deref(fd_termref(env, name));
  return fd_is_atom(a) ? name_key(a) : -1;
}

int64_t fzn_resolve(lv_foreign_env* env, fd_t table, fd_t expression, fd_w whole, fd_t result) {
  int64_t resolved = resolve(env, table, expression, whole, result);
  if (resolved == 0) fd_rt::put_variable(env, result);
  return resolved;
}
