% The benchmark's resources on Gecode: the globals, which its library
% maps to its own propagators.
include "disjunctive.mzn";
include "cumulative.mzn";
predicate unary_resource(array[int] of var int: s, array[int] of int: d) = disjunctive(s, d);
predicate resource(array[int] of var int: s, array[int] of int: d, array[int] of int: r, int: b) =
  cumulative(s, d, r, b);
