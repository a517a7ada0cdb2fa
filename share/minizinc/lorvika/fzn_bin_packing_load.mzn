include "lorvika_globals.mzn";
% Bin b (of the index set of load) holds the items i with bin[i] = b, and
% load[b] is the sum of their weights.
predicate fzn_bin_packing_load(array[int] of var int: load, array[int] of var int: bin, array[int] of int: w) =
    lorvika_bin_packing_load(load, min(index_set(load)), bin, w);
