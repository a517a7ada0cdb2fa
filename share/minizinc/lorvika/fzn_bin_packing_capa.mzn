include "lorvika_globals.mzn";
% Every bin b of the index set of c holds at most c[b] in weight. The bins'
% range is stated on their domains while compiling.
predicate fzn_bin_packing_capa(array[int] of int: c, array[int] of var int: bin, array[int] of int: w) =
    let { array[index_set(c)] of var 0..sum(w): load } in
    forall(i in index_set(bin))(bin[i] in index_set(c)) /\
    lorvika_bin_packing_load(load, min(index_set(c)), bin, w) /\
    forall(b in index_set(c))(load[b] <= c[b]);
