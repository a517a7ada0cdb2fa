include "lorvika_globals.mzn";
predicate fzn_sort(array[int] of var int: x, array[int] of var int: y) = lorvika_sort(x, y);
