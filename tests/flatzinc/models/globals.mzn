% all: distinct values from a table of allowed rows, counted values and a
% tour.
include "alldifferent.mzn";
include "table.mzn";
include "global_cardinality.mzn";
include "circuit.mzn";
array[1..4] of var 1..4: x;
array[1..3] of var 1..3: y;
array[1..4] of var 0..4: c;
constraint alldifferent(x);
constraint table([x[1], x[2]], [| 1, 2 | 2, 1 | 3, 4 | 4, 3 | 1, 3 |]);
constraint global_cardinality(y, [1, 2], [c[1], c[2]]);
constraint c[1] >= 1;
constraint circuit(y);
constraint c[3] = x[3] - 1 /\ c[4] = 0;
solve satisfy;
output ["x = \(x);\ny = \(y);\nc = \(c);\n"];
