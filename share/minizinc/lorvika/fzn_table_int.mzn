include "lorvika_globals.mzn";
predicate fzn_table_int(array[int] of var int: x, array[int, int] of int: t) =
    lorvika_table(x, array1d(t));
