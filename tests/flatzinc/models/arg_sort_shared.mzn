% all: the positions of the sorted entries are entries themselves, at other
% places; over index sets from 1 and from 0.
include "arg_sort.mzn";
array[1..4] of var 1..4: x;
array[0..2] of var 0..3: y;
var 0..2: i;
constraint arg_sort(x) = [x[2], x[3], x[1], i + 1];
constraint arg_sort(y) = [i, y[1], y[2]];
solve satisfy;
output ["x = \(x); y = \(y); i = \(i)\n"];
