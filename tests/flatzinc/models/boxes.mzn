% all: boxes of three dimensions apart, with and without those of size 0
% kept out of the others' insides.
include "diffn_k.mzn"; include "diffn_nonstrict_k.mzn";
array[1..2, 1..3] of var 0..1: p;
constraint diffn_k(p, [| 2, 1, 1 | 1, 1, 2 |]);
array[1..3, 1..2] of var 0..2: q;
constraint diffn_nonstrict_k(q, [| 2, 1 | 0, 1 | 1, 1 |]);
constraint q[1, 1] = 0 /\ q[2, 2] = 1;
solve satisfy;
output ["p = \(p);\nq = \(q);\n"];
