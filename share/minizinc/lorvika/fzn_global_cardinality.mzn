include "lorvika_globals.mzn";
% The solver's global cardinality takes each value once; a value covered
% twice is counted for each of its places. The counts' bounds are stated
% too, for the toolchain's own bounds.
predicate fzn_global_cardinality(array[int] of var int: x, array[int] of int: cover,
                                 array[int] of var int: counts) =
    forall(i in index_set(counts))(counts[i] in 0..length(x)) /\
    if card(array2set(cover)) = length(cover) then lorvika_global_cardinality(x, cover, counts)
    else forall(i in index_set(cover))(sum(j in index_set(x))(bool2int(x[j] = cover[i])) = counts[i])
    endif;
