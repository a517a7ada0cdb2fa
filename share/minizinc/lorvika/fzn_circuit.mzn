include "lorvika_globals.mzn";
% Each successor lies in the index set, another node's unless the node is
% alone: stated on the domains while compiling, as the standard library's
% decomposition does, so that later constraints see the narrowed bounds.
predicate fzn_circuit(array[int] of var int: x) =
    if length(x) = 0 then true
    else forall(i in index_set(x))(x[i] in index_set(x) diff (if length(x) > 1 then {i} else {} endif)) /\
         lorvika_circuit(x, min(index_set(x)))
    endif;
