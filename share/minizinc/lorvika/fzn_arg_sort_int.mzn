include "lorvika_globals.mzn";
include "all_different.mzn";
% The positions lie in x's index set, stated on their domains while compiling.
predicate fzn_arg_sort_int(array[int] of var int: x, array[int] of var int: p) =
    if length(x) = 0 then length(p) = 0
    else forall(i in index_set(p))(p[i] in index_set(x)) /\ lorvika_arg_sort(x, min(index_set(x)), p)
    endif;
% In a reified context: p is a permutation of x's indexes that lists its
% entries in order, equal entries by their index.
predicate fzn_arg_sort_int_reif(array[int] of var int: x, array[int] of var int: p, var bool: b) =
    if length(x) = 0 then b <-> length(p) = 0
    else b <-> (forall(i in index_set(p))(p[i] in index_set(x)) /\ all_different(p) /\
                forall(i in index_set(p) where i < max(index_set(p)))(
                    x[p[i]] <= x[p[i + 1]] /\ (x[p[i]] = x[p[i + 1]] -> p[i] < p[i + 1])))
    endif;
