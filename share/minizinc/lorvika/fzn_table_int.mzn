include "lorvika_globals.mzn";
% No variables: the empty tuple, which a table of at least one row holds.
predicate fzn_table_int(array[int] of var int: x, array[int, int] of int: t) =
    if length(x) = 0 then card(index_set_1of2(t)) > 0 else lorvika_table(x, array1d(t)) endif;
