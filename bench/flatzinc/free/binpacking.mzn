% Bin packing: items of given weights into bins of one capacity; the
% number of bins used minimised.
include "bin_packing_load.mzn";
int: items;
int: capacity;
array[1..items] of int: weight;
int: most = items;
array[1..items] of var 1..most: bin;
array[1..most] of var 0..capacity: load;
var 1..most: bins;
constraint bin_packing_load(load, bin, weight);
constraint forall(i in 1..items)(bin[i] <= bins);
constraint sum(load) = sum(weight);
solve minimize bins;
output ["bins = \(bins)\n"];
