include "lorvika_globals.mzn";
% Tasks apart on a line; one of duration 0 may not lie strictly inside
% another: the boxes of one dimension. Where a duration may be negative
% (the propagator takes none), durations are held at 0 or more and the
% tasks kept apart by pairwise disjunctions. No tasks hold.
predicate fzn_disjunctive_strict(array[int] of var int: s, array[int] of var int: d) =
    if length(d) = 0 then true
    elseif lb_array(d) >= 0 then lorvika_diffn(s, d, 1, true)
    else forall(i in index_set(d))(d[i] >= 0) /\
         forall(i, j in index_set(s) where i < j)(s[i] + d[i] <= s[j] \/ s[j] + d[j] <= s[i])
    endif;
