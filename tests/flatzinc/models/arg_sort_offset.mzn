% unsatisfiable: the positions of the sorted entries fixed in order, the
% first entry one above the second, over unbounded domains.
include "arg_sort.mzn";
array[1..2] of var int: x;
constraint arg_sort(x) = [1, 2];
constraint x[1] = x[2] + 1;
solve satisfy;
