% The global constraints the solver posts natively: each is handed to the
% FlatZinc driver as a constraint of its own. Arrays come flat, with the
% first index of an array whose index set matters.
predicate lorvika_all_different(array[int] of var int: x);
predicate lorvika_table(array[int] of var int: x, array[int] of int: t);
predicate lorvika_circuit(array[int] of var int: x, int: offset);
predicate lorvika_subcircuit(array[int] of var int: x, int: offset);
predicate lorvika_cumulative(array[int] of var int: s, array[int] of var int: d,
                             array[int] of var int: r, var int: b);
predicate lorvika_disjunctive(array[int] of var int: s, array[int] of var int: d);
predicate lorvika_global_cardinality(array[int] of var int: x, array[int] of int: cover,
                                     array[int] of var int: counts);
predicate lorvika_global_cardinality_closed(array[int] of var int: x, array[int] of int: cover,
                                            array[int] of var int: counts);
predicate lorvika_global_cardinality_low_up(array[int] of var int: x, array[int] of int: cover,
                                            array[int] of int: lbound, array[int] of int: ubound,
                                            bool: closed);
predicate lorvika_lex(array[int] of var int: x, array[int] of var int: y, bool: strict);
predicate lorvika_lex_chain(array[int] of var int: a, int: columns, bool: strict);
predicate lorvika_nvalue(var int: n, array[int] of var int: x);
predicate lorvika_sort(array[int] of var int: x, array[int] of var int: y);
predicate lorvika_arg_sort(array[int] of var int: x, int: offset, array[int] of var int: p);
predicate lorvika_inverse(array[int] of var int: f, int: f_offset,
                          array[int] of var int: invf, int: invf_offset);
predicate lorvika_minimum_arg(array[int] of var int: x, int: offset, var int: i);
predicate lorvika_maximum_arg(array[int] of var int: x, int: offset, var int: i);
predicate lorvika_value_precede_chain(array[int] of int: t, array[int] of var int: x);
predicate lorvika_bin_packing_load(array[int] of var int: load, int: first_bin, array[int] of var int: bin,
                                   array[int] of int: w);
predicate lorvika_diffn(array[int] of var int: origin, array[int] of var int: size, int: dimensions, bool: strict);

% The index reached from i by following the successors x k times. No local
% variable, so a form built on it may stand in a reified or negated context.
function var int: lorvika_follow(array[int] of var int: x, int: i, int: k) =
    if k = 0 then i else x[lorvika_follow(x, i, k - 1)] endif;
