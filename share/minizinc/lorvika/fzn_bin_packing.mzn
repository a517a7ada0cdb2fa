include "lorvika_globals.mzn";
% Every bin any item may take holds at most c in weight. Only the values the
% bins' domains hold are bins: when they fill their range the solver's
% constraint gets one load per value of the range; when they are few but
% spread (values a billion apart) each item's bin is mapped to its rank
% among them; when they are many (wide intervals) the constraint is stated
% per item, the weight of the items sharing its bin, which needs no load
% per bin at all (weights and c are at least 0, so an empty bin holds).
predicate fzn_bin_packing(int: c, array[int] of var int: bin, array[int] of int: w) =
    if length(bin) = 0 then true
    elseif exists(i in index_set(bin))(card(dom(bin[i])) = 0) then false
    else
        assert(forall(i in index_set(bin))(has_bounds(bin[i])),
               "bin_packing: the bins' variables need bounded domains",
        let { set of int: bins = dom_array(bin),
              int: first = min(bins), int: last = max(bins) } in
        if card(bins) = last - first + 1 /\ card(bins) <= lorvika_bin_packing_most_loads then
            let { array[first..last] of var 0..c: load } in
            lorvika_bin_packing_load(load, first, bin, w)
        elseif card(bins) <= lorvika_bin_packing_most_loads then
            let { array[int] of int: value = [b | b in bins],
                  array[index_set(bin)] of var index_set(value): rank,
                  array[index_set(value)] of var 0..c: load } in
            forall(i in index_set(bin))(value[rank[i]] = bin[i]) /\
            lorvika_bin_packing_load(load, 1, rank, w)
        else
            forall(i in index_set(bin))(
                w[i] + sum(j in index_set(bin) where j != i)(w[j] * bool2int(bin[j] = bin[i])) <= c)
        endif)
    endif;

% The most bins given a load variable each.
int: lorvika_bin_packing_most_loads = 100000;
