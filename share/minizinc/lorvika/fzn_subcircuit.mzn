include "lorvika_globals.mzn";
% Each successor lies in the index set, stated on the domains while compiling.
predicate fzn_subcircuit(array[int] of var int: x) =
    if length(x) = 0 then true
    else forall(i in index_set(x))(x[i] in index_set(x)) /\ lorvika_subcircuit(x, min(index_set(x)))
    endif;
