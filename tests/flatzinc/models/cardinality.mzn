% all: values counted exactly (closed and open, a value covered twice) and
% between bounds.
include "global_cardinality.mzn";
include "global_cardinality_closed.mzn";
include "global_cardinality_low_up.mzn";
array[1..4] of var 0..3: y;
array[1..3] of var 0..4: k;
array[1..2] of var 0..1: z;
array[1..2] of var 0..4: c;
array[1..2] of var 0..2: w;
constraint global_cardinality_closed(y, [0, 2, 3], k);
constraint global_cardinality_low_up(y, [2, 3], [1, 0], [2, 1]);
constraint y[1] < y[4];
constraint global_cardinality(z, [1, 1], c);
constraint global_cardinality_low_up(w, [1], [1], [1]);
solve satisfy;
output ["y = \(y);\nk = \(k);\nz = \(z);\nc = \(c);\nw = \(w);\n"];
