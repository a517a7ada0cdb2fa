include "lorvika_globals.mzn";
% The values' domain is stated too, for the toolchain's own bounds.
predicate fzn_global_cardinality_low_up_closed(array[int] of var int: x, array[int] of int: cover,
                                               array[int] of int: lbound, array[int] of int: ubound) =
    forall(j in index_set(x))(x[j] in array2set(cover)) /\
    if card(array2set(cover)) = length(cover) then lorvika_global_cardinality_low_up(x, cover, lbound, ubound, true)
    else forall(i in index_set(cover))(sum(j in index_set(x))(bool2int(x[j] = cover[i])) in lbound[i]..ubound[i])
    endif;
