include "lorvika_globals.mzn";
predicate fzn_lex_less_int(array[int] of var int: x, array[int] of var int: y) =
    lorvika_lex(x, y, true);
