// fzn_check_types/3: the FlatZinc front end's check of a constraint's
// arguments against its signature (library(flatzinc)'s fzn_check_args/7),
// in one step for the arguments that pass: the count of the elements of
// its array arguments, or -1, when an argument does not pass or is one
// this check does not decide (a variable without a domain, a number not a
// small integer), for the front end to check it itself and report it.
// Types: int, bool, var (a variable or an integer), bvar (0, 1 or a
// variable whose domain lies in 0..1), set (set(_)), list(Type).
#include <cstring>

#include "flatzinc/fzn_lexer.h"
#include "kernel/attributes.h"
#include "kernel/foreign_predicates.h"
#include "kernel/solver_state.h"
#include "kernel/terms.h"

namespace {

enum arg_type { T_INT, T_BOOL, T_VAR, T_BVAR, T_SET, T_NONE };

arg_type type_of(const lv_foreign_env* env, lv_term t) {
  if (t == FZN_ATOM_VAR) return T_VAR;
  if (!fd_is_atom(t)) return T_NONE;
  const char* s = LV_API(env->c_interface, LV_string_from_atom)(t);
  if (s == nullptr) return T_NONE;
  if (std::strcmp(s, "var") == 0) return T_VAR;
  if (std::strcmp(s, "bvar") == 0) return T_BVAR;
  if (std::strcmp(s, "int") == 0) return T_INT;
  if (std::strcmp(s, "bool") == 0) return T_BOOL;
  if (std::strcmp(s, "set") == 0) return T_SET;
  return T_NONE;
}

// A variable whose domain lies in 0..1.
bool boolean_variable(const lv_foreign_env* env, lv_term v) {
  lv_term a = fd_rt::get_attributes(env, v, fd_state(env)->module);
  if (a == 0) return false;
  a = fd_deref(a);
  if (fd_functor_of(a) != FD_FUNCTOR_V_7) return false;
  lv_term d = fd_attribute_domain(a);
  if (fd_is_small(d)) return fd_small_value(d) == 0 || fd_small_value(d) == 1;
  if (fd_functor_of(d) == 0 || fd_functor_arity(fd_functor_of(d)) < 3) return false;
  lv_term min = fd_deref(fd_arg(d, 2)), max = fd_deref(fd_arg(d, 3));
  return fd_is_small(min) && fd_is_small(max) && fd_small_value(min) >= 0 && fd_small_value(max) <= 1;
}

bool passes(const lv_foreign_env* env, arg_type type, lv_term a) {
  switch (type) {
    case T_INT:
      return fd_is_small(a);
    case T_BOOL:
      return a == fd_make_small(0) || a == fd_make_small(1);
    case T_VAR:
      return fd_is_small(a) || fd_is_ref(a);
    case T_BVAR:
      if (fd_is_ref(a)) return boolean_variable(env, a);
      return a == fd_make_small(0) || a == fd_make_small(1);
    case T_SET:
      return fd_functor_of(a) == fd_functor(FZN_ATOM_SET, 1);
    default:
      return false;
  }
}

}  // namespace

int64_t fzn_check_types(lv_foreign_env* env, fd_t goal, fd_t types) {
  lv_term g = fd_deref(fd_termref(env, goal));
  lv_term ts = fd_deref(fd_termref(env, types));
  unsigned arity = fd_functor_arity(fd_functor_of(g));
  int64_t elements = 0;
  unsigned i = 1;
  for (; fd_is_list(ts); ts = fd_deref(fd_list_cells(ts)[1]), i++) {
    if (i > arity) return -1;
    lv_term t = fd_deref(fd_list_cells(ts)[0]);
    lv_term a = fd_deref(fd_arg(g, i));
    lv_term f = fd_functor_of(t);
    if (f != 0) {
      // list(Type): a proper list of elements of the type.
      if (f != fd_functor(FZN_ATOM_LIST, 1)) return -1;
      arg_type type = type_of(env, fd_deref(fd_arg(t, 1)));
      if (type == T_NONE) return -1;
      for (; fd_is_list(a); a = fd_deref(fd_list_cells(a)[1]), elements++)
        if (!passes(env, type, fd_deref(fd_list_cells(a)[0]))) return -1;
      if (a != FD_NIL) return -1;
    } else if (!passes(env, type_of(env, t), a)) {
      return -1;
    }
  }
  return ts == FD_NIL && i == arity + 1 ? elements : -1;
}
