% all: rectangles apart, one of width 0 kept out of the others' insides.
include "diffn.mzn";
array[1..3] of var 0..2: x;
array[1..3] of var 0..1: y;
array[1..3] of var 0..2: w;
constraint diffn(x, y, w, [1, 2, 1]);
constraint w[1] >= 1 /\ w[2] = 1;
solve satisfy;
output ["x = \(x);\ny = \(y);\nw = \(w);\n"];
