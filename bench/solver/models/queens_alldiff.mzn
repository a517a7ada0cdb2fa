% Every placement of 12 queens by three all-different constraints,
% first-fail labeling (this solver's all-different is the stronger, so it
% explores fewer nodes).
include "alldifferent.mzn";
int: n = 12;
array[1..n] of var 1..n: q;
constraint alldifferent(q);
constraint alldifferent(i in 1..n)(q[i] + i);
constraint alldifferent(i in 1..n)(q[i] - i);
solve :: int_search(q, first_fail, indomain_min, complete) satisfy;
