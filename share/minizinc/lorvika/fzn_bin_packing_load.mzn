include "lorvika_globals.mzn";
% Bin b (of the index set of load) holds the items i with bin[i] = b, and
% load[b] is the sum of their weights. The bins' and the loads' ranges are
% stated on the domains while compiling, as the standard library's
% decomposition does, so that later constraints see the narrowed bounds.
predicate fzn_bin_packing_load(array[int] of var int: load, array[int] of var int: bin, array[int] of int: w) =
    forall(i in index_set(bin))(bin[i] in index_set(load)) /\
    forall(b in index_set(load))(load[b] in 0..sum(w)) /\
    lorvika_bin_packing_load(load, min(index_set(load)), bin, w);
