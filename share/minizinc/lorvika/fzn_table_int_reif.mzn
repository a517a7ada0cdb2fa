% b holds when x equals one of the rows of t; a disjunction of the rows,
% whatever the number of variables.
predicate fzn_table_int_reif(array[int] of var int: x, array[int, int] of int: t, var bool: b) =
    let { array[int] of var int: y = array1d(x); int: f = min(index_set_2of2(t)) - 1 } in
    b <-> exists(r in index_set_1of2(t))(forall(j in index_set(y))(y[j] = t[r, j + f]));
