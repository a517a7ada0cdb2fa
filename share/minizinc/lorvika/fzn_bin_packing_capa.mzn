include "lorvika_globals.mzn";
% Every bin b of the index set of c holds at most c[b] in weight.
predicate fzn_bin_packing_capa(array[int] of int: c, array[int] of var int: bin, array[int] of int: w) =
    let { array[index_set(c)] of var 0..sum(w): load } in
    lorvika_bin_packing_load(load, min(index_set(c)), bin, w) /\
    forall(b in index_set(c))(load[b] <= c[b]);
