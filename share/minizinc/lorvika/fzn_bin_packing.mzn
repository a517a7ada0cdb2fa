include "lorvika_globals.mzn";
% Every bin any item may take holds at most c in weight; the bins are the
% values the items' variables span.
predicate fzn_bin_packing(int: c, array[int] of var int: bin, array[int] of int: w) =
    if length(bin) = 0 then true
    elseif exists(i in index_set(bin))(card(dom(bin[i])) = 0) then false
    else
        assert(forall(i in index_set(bin))(has_bounds(bin[i])),
               "bin_packing: the bins' variables need bounded domains",
        let { int: first = lb_array(bin), int: last = ub_array(bin),
              array[first..last] of var 0..c: load } in
        lorvika_bin_packing_load(load, first, bin, w))
    endif;
