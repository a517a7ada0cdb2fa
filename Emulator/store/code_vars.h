// $code_vars: the compiler's variable analysis of a clause, in C.
#pragma once

struct lv_worker;

// $code_vars(+Args, +Items, -Table, -Perms, -Pre, -NCalls, -Needs): for a
// normalized clause's head arguments and body items, what lvc_occurrences/5,
// lvc_var_infos/3, lvc_perm_order/3, lvc_var_table/2 and lvc_preinit/3 of
// boot/comp_gen.pl give: the variable table (in the order of
// term_variables/2), the permanent variables p(Var, LastChunk) latest last
// chunk first, those set at the start of the body, the number of calls and
// the heap cells of each segment. Fails, having bound nothing, for what it
// does not analyse exactly as those do (an item of another form, a
// variable in a call's target, a partial list, an integer box of more than
// one limb, a term too large to walk): the Prolog analysis then runs.
int prolog_code_vars(lv_worker* w);
