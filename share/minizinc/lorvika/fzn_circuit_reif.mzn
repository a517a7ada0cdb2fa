include "lorvika_globals.mzn";
% b holds when x is one cycle through all its indexes: a permutation of them
% from whose first index n - 1 steps never lead back.
predicate fzn_circuit_reif(array[int] of var int: x, var bool: b) =
    let { set of int: s = index_set(x); int: n = length(x) } in
    if n = 0 then b
    else b <-> (forall(i in s)(x[i] in s) /\ forall(i, j in s where i < j)(x[i] != x[j]) /\
                forall(k in 1..n - 1)(lorvika_follow(x, min(s), k) != min(s)))
    endif;
