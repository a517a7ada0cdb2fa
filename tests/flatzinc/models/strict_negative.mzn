% all: strict disjunctive where durations may be negative: a duration below
% 0 is no solution, so every answer has durations of 0 or more.
include "disjunctive_strict.mzn";
array[1..3] of var 0..3: s;
array[1..3] of var -1..1: d;
constraint disjunctive_strict(s, d);
solve satisfy;
output ["s = \(s);\nd = \(d);\n"];
