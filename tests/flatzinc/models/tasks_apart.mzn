% all: rectangles apart where those of size 0 lie anywhere, and tasks apart
% on a line where one of duration 0 may not lie inside another.
include "diffn_nonstrict.mzn"; include "disjunctive_strict.mzn";
array[1..3] of var 0..2: x;
array[1..3] of var 0..1: y;
array[1..3] of var 0..1: h;
constraint diffn_nonstrict(x, y, [2, 1, 1], h);
constraint x[1] = 0 /\ y[1] = 0 /\ h[1] = 1;
array[1..3] of var 0..3: s;
array[1..3] of var 0..2: d;
constraint disjunctive_strict(s, d);
constraint d[1] = 2 /\ s[1] = 1 /\ d[3] != 1;
solve satisfy;
output ["x = \(x);\ny = \(y);\nh = \(h);\ns = \(s);\nd = \(d);\n"];
