include "lorvika_globals.mzn";
predicate fzn_all_different_int(array[int] of var int: x) = lorvika_all_different(x);
