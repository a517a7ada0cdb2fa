include "lorvika_globals.mzn";
% No variables: the empty tuple, which a table of at least one row holds.
% Otherwise each variable takes a value of its column, stated on its domain
% while compiling.
predicate fzn_table_int(array[int] of var int: x, array[int, int] of int: t) =
    if length(x) = 0 then card(index_set_1of2(t)) > 0
    else let { array[int] of var int: y = array1d(x); int: f = min(index_set_2of2(t)) - 1 } in
         forall(j in index_set(y))(y[j] in {t[r, j + f] | r in index_set_1of2(t)}) /\
         lorvika_table(x, array1d(t))
    endif;
