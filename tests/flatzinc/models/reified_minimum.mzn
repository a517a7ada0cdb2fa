% all: the least and the largest of an array, each in a disjunction (a
% reified context), one with its value among the entries.
% gecode: -G std
include "minimum.mzn"; include "maximum.mzn";
array[1..3] of var -1..2: x;
var -1..2: lo;
var -1..2: hi;
var bool: b;
constraint minimum(lo, x) \/ b;
constraint maximum(hi, [x[1], x[2], hi]) \/ lo = hi;
constraint b -> x[1] < x[3];
solve satisfy;
output ["\(x) \(lo) \(hi) \(b)\n"];
