include "lorvika_globals.mzn";
% b holds when the indexes x moves form one cycle (or none moves): x is a
% permutation of its indexes, and from a moved index fewer steps than there
% are moved indexes never lead back.
predicate fzn_subcircuit_reif(array[int] of var int: x, var bool: b) =
    let { set of int: s = index_set(x); int: n = length(x) } in
    if n = 0 then b
    else let { var int: moved = sum(i in s)(bool2int(x[i] != i)) } in
         b <-> (forall(i in s)(x[i] in s) /\ forall(i, j in s where i < j)(x[i] != x[j]) /\
                forall(i in s, k in 1..n - 1)(
                    (x[i] != i /\ k < moved) -> lorvika_follow(x, i, k) != i))
    endif;
