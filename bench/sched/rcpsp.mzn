% Resource-constrained project scheduling: activities with durations,
% precedences and uses of renewable resources of fixed capacities; a
% schedule within the makespan limit (raised by run.sh from a lower bound
% until one exists), labelling the starts with the smallest first,
% smallest value first. Each resource is the solver's own cumulative
% propagator (resource, from the solver's directory as in jobshop.mzn).
include "resources.mzn";
int: n;
int: resources;
array[1..resources] of int: capacity;
array[1..n] of int: duration;
array[1..resources, 1..n] of int: use;
array[1..n] of set of 1..n: successors;
int: limit;
array[1..n] of var 0..limit: start;
constraint forall(i in 1..n, j in successors[i])(start[i] + duration[i] <= start[j]);
constraint forall(i in 1..n)(start[i] + duration[i] <= limit);
constraint forall(r in 1..resources)(
  resource([start[i] | i in 1..n where use[r, i] > 0], [duration[i] | i in 1..n where use[r, i] > 0],
           [use[r, i] | i in 1..n where use[r, i] > 0], capacity[r]));
solve :: int_search(start, smallest, indomain_min, complete) satisfy;
output ["makespan = \(max(i in 1..n)(fix(start[i]) + duration[i]))\n"];
