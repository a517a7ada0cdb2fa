include "lorvika_globals.mzn";
predicate fzn_maximum_arg_int(array[int] of var int: x, var int: z) =
    lorvika_maximum_arg(x, min(index_set(x)), z);
