% all: tasks on one machine, where one that lasts 0 may sit at the start
% or the end of another but not inside it, durations fixed and variable.
include "disjunctive_strict.mzn";
array[1..4] of var 0..3: s;
var 0..1: d3;
var 1..2: d4;
array[1..4] of var int: d = [2, 0, d3, d4];
constraint disjunctive_strict(s, d);
solve satisfy;
output ["s = \(s);\nd3 = \(d3);\nd4 = \(d4);\n"];
