include "lorvika_globals.mzn";
predicate fzn_nvalue(var int: n, array[int] of var int: x) = lorvika_nvalue(n, x);
