% all: items into bins by loads, by capacities per bin, and by one
% capacity over the bins the items span.
include "bin_packing_load.mzn"; include "bin_packing_capa.mzn"; include "bin_packing.mzn";
array[1..4] of var 1..3: a;
array[1..3] of var 0..6: load;
constraint bin_packing_load(load, a, [3, 2, 2, 1]);
constraint load[1] >= 3 /\ load[3] != 2 /\ a[4] != 2;
array[1..3] of var 1..2: b;
constraint bin_packing_capa([3, 4], b, [2, 2, 1]);
array[1..3] of var 0..2: c;
constraint bin_packing(3, c, [2, 1, 1]);
constraint c[1] != 1;
solve satisfy;
output ["a = \(a);\nload = \(load);\nb = \(b);\nc = \(c);\n"];
