% Builtins the FlatZinc driver posts itself (the extremes through the
% solver's minimum and maximum), left undecomposed.
predicate bool_clause_reif(array[int] of var bool: as, array[int] of var bool: bs, var bool: b);
predicate array_int_maximum(var int: m, array[int] of var int: x);
predicate array_int_minimum(var int: m, array[int] of var int: x);
predicate array_float_maximum(var float: m, array[int] of var float: x);
predicate array_float_minimum(var float: m, array[int] of var float: x);

% In a reified context: m equals one element and is at least (the maximum)
% or at most (the minimum) every element.
predicate array_int_maximum_reif(var int: m, array[int] of var int: x, var bool: b) =
    b <-> (forall (i in index_set(x)) (m >= x[i]) /\ exists (i in index_set(x)) (m = x[i]));
predicate array_int_minimum_reif(var int: m, array[int] of var int: x, var bool: b) =
    b <-> (forall (i in index_set(x)) (m <= x[i]) /\ exists (i in index_set(x)) (m = x[i]));
