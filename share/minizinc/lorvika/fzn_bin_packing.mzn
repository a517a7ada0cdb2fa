include "lorvika_globals.mzn";
% Every bin any item may take holds at most c in weight; the bins are the
% values the items' variables span.
predicate fzn_bin_packing(int: c, array[int] of var int: bin, array[int] of int: w) =
    if length(bin) = 0 then true
    else
        let { int: first = lb_array(bin), int: last = ub_array(bin),
              array[first..last] of var 0..c: load } in
        lorvika_bin_packing_load(load, first, bin, w)
    endif;
