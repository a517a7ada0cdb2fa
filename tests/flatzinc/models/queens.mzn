% all: every placement of 6 queens.
include "alldifferent.mzn";
int: n = 6;
array[1..n] of var 1..n: q;
constraint alldifferent(q);
constraint alldifferent(i in 1..n)(q[i] + i);
constraint alldifferent(i in 1..n)(q[i] - i);
solve satisfy;
output ["q = \(q);\n"];
