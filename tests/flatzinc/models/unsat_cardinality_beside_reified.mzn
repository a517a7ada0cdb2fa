% unsatisfiable: a count that must be both 0 (no entry can be -1) and at
% least 1, beside a reified circuit: compiled, and no solution.
include "globals.mzn";
var 1..3: x;
var 1..3: y;
constraint global_cardinality([x, x, y], [-1, 3], [x, y]);
array[1..3] of var 1..3: c;
var bool: b;
constraint b <-> circuit(c);
