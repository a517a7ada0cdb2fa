include "lorvika_globals.mzn";
% Tasks apart on a line; one of duration 0 may not lie strictly inside
% another: the boxes of one dimension. Negative durations (which the
% propagator does not take) are left to pairwise disjunctions.
predicate fzn_disjunctive_strict(array[int] of var int: s, array[int] of var int: d) =
    if lb_array(d) >= 0 then lorvika_diffn(s, d, 1, true)
    else forall(i, j in index_set(s) where i < j)(s[i] + d[i] <= s[j] \/ s[j] + d[j] <= s[i])
    endif;
