include "lorvika_globals.mzn";
predicate fzn_minimum_arg_int(array[int] of var int: x, var int: z) =
    lorvika_minimum_arg(x, min(index_set(x)), z);
% In a reified context: z is the first index of a smallest entry.
predicate fzn_minimum_arg_int_reif(array[int] of var int: x, var int: z, var bool: b) =
    b <-> exists(i in index_set(x))(
        z = i /\ forall(j in index_set(x) where j < i)(x[j] > x[i])
              /\ forall(j in index_set(x) where j > i)(x[j] >= x[i]));
