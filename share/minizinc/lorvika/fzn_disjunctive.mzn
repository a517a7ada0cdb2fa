include "lorvika_globals.mzn";
% Durations are 0 or more (a negative one, even a constant, is no
% solution); a task of duration 0 lies anywhere.
predicate fzn_disjunctive(array[int] of var int: s, array[int] of var int: d) =
    forall(i in index_set(d))(d[i] >= 0) /\ lorvika_disjunctive(s, d);
