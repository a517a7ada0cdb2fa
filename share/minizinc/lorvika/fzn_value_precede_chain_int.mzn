include "lorvika_globals.mzn";
predicate fzn_value_precede_chain_int(array[int] of int: t, array[int] of var int: x) =
    lorvika_value_precede_chain(t, x);
