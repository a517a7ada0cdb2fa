% optimum: the shortest schedule of tasks sharing a resource of capacity 2,
% with precedences and a machine that runs one task at a time.
include "cumulative.mzn";
include "disjunctive.mzn";
int: n = 6;
array[1..n] of int: d = [3, 2, 4, 2, 3, 1];
array[1..n] of int: r = [1, 1, 2, 1, 1, 2];
array[1..n] of var 0..20: s;
var 0..25: makespan;
constraint cumulative(s, d, r, 2);
constraint disjunctive([s[1], s[3], s[5]], [d[1], d[3], d[5]]);
constraint s[1] + d[1] <= s[2];
constraint s[4] + d[4] <= s[6];
constraint forall(i in 1..n)(s[i] + d[i] <= makespan);
solve minimize makespan;
output ["s = \(s);\nobjective: \(makespan)\n"];
