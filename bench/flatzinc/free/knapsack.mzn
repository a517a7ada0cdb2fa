% The most valuable load of items of several kinds, at most 3 of each,
% within a capacity: good loads come early, proving the best one takes a
% long search.
int: kinds;
int: capacity;
array[1..kinds] of int: weight;
array[1..kinds] of int: value;
array[1..kinds] of var 0..3: count;
var int: total = sum(k in 1..kinds)(value[k] * count[k]);
constraint sum(k in 1..kinds)(weight[k] * count[k]) <= capacity;
solve maximize total;
output ["total = \(total)\n"];
