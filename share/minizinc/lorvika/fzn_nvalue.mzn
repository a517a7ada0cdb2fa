include "lorvika_globals.mzn";
% A nonempty array has from one to as many values as entries, stated on
% n's domain while compiling.
predicate fzn_nvalue(var int: n, array[int] of var int: x) =
    n in (if length(x) = 0 then 0..0 else 1..length(x) endif) /\ lorvika_nvalue(n, x);
