% The global constraints the solver posts natively: each is handed to the
% FlatZinc driver as a constraint of its own.
predicate lorvika_all_different(array[int] of var int: x);
predicate lorvika_table(array[int] of var int: x, array[int] of int: t);
predicate lorvika_circuit(array[int] of var int: x, int: offset);
predicate lorvika_cumulative(array[int] of var int: s, array[int] of var int: d,
                             array[int] of var int: r, var int: b);
predicate lorvika_disjunctive(array[int] of var int: s, array[int] of var int: d);
predicate lorvika_global_cardinality(array[int] of var int: x, array[int] of int: cover,
                                     array[int] of var int: counts);
predicate lorvika_lex(array[int] of var int: x, array[int] of var int: y, bool: strict);
predicate lorvika_nvalue(var int: n, array[int] of var int: x);
predicate lorvika_sort(array[int] of var int: x, array[int] of var int: y);
