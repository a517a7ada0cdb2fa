% all: counting, membership, reified sums, products, division, inverse (decomposed by the toolchain).
include "count.mzn"; include "among.mzn"; include "inverse.mzn";
array[1..5] of var -3..4: x;
var 1..4: i;
var bool: b;
constraint count_eq(x, 2, i);
var 1..5: am; constraint among(am, x, {0, 1});
constraint x[i] in {1,3} \/ b;
constraint b <-> (sum(x) > 3);
constraint x[1] * x[2] = x[3] - 1;
constraint max(x) - min(x) <= 5;
constraint x[5] = x[i] div 2 + x[4] mod 3;
constraint inverse([1,3,2], [1,3,2]);
solve satisfy;
output ["x = \(x);\ni = \(i);\nb = \(b);\n"];
