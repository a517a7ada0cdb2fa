include "lorvika_globals.mzn";
predicate fzn_minimum_arg_int(array[int] of var int: x, var int: z) =
    lorvika_minimum_arg(x, min(index_set(x)), z);
