% all: the index of the largest and the smallest entry, and a sorting
% permutation, each in a disjunction (a reified context).
include "arg_max.mzn"; include "arg_min.mzn"; include "arg_sort.mzn";
array[1..3] of var 1..3: x;
var 1..3: i;
var 1..3: j;
array[1..3] of var 1..3: p;
constraint maximum_arg(x, i) \/ x[1] = 3;
constraint minimum_arg(x, j) \/ x[2] = 1;
constraint arg_sort(x, p) \/ i = j;
solve satisfy;
output ["\(x) \(i) \(j) \(p)\n"];
