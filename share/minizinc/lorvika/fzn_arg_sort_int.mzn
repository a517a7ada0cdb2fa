include "lorvika_globals.mzn";
predicate fzn_arg_sort_int(array[int] of var int: x, array[int] of var int: p) =
    if length(x) = 0 then length(p) = 0 else lorvika_arg_sort(x, min(index_set(x)), p) endif;
