// Set operations of the indexical evaluator.
#pragma once

#include "kernel/fdset.h"

// {x mod c : x in s}, floor modulo (the residue has the sign of c); c = 0
// gives [].
fdset fdset_mod_set(const lv_foreign_env* env, fdset s, int64_t c);
// {x rem c : x in s}, truncating (the residue has the sign of x); c = 0
// gives [].
fdset fdset_rem_set(const lv_foreign_env* env, fdset s, int64_t c);
// s + c (reflect: c - s), c a small integer, within the small integers: a
// finite end moved past one of their ends becomes that end, and an interval
// moved past it whole is left out (nothing there is a small integer), where
// fdset_add_constant and fdset_reflect saturate such an end to inf or sup
// (no bound at all); an infinite end stays infinite. Where every interval is
// moved past, the saturated set is the result, which tells an overflow.
fdset fdset_shift_within(const lv_foreign_env* env, fdset s, lv_term c, bool reflect);
// {x - y : x in a, y in b} restricted to lo..hi.
fdset fdset_combine_difference(const lv_foreign_env* env, fdset a, fdset b, lv_term lo, lv_term hi);
