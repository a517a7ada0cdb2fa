% unsatisfiable: a disjunctive whose durations may not be negative, one of
% them the constant -1: no schedule, as MiniZinc defines it.
% gecode: -G std
include "disjunctive.mzn";
array[1..2] of var 0..2: s;
var 0..2: d;
constraint disjunctive([s[1], s[2], 0], [-1, d, 1]);
solve satisfy;
output ["s = \(s);\n"];
