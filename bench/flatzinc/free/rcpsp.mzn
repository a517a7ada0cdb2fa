% Resource-constrained project scheduling: tasks with durations, resource
% demands and precedences, each resource's capacity held at every time;
% the makespan minimised.
include "cumulative.mzn";
int: tasks;
int: resources;
array[1..resources] of int: capacity;
array[1..tasks] of int: duration;
array[1..resources, 1..tasks] of int: demand;
array[1..tasks] of set of 1..tasks: successors;
int: horizon = sum(duration);
array[1..tasks] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall(i in 1..tasks, j in successors[i])(start[i] + duration[i] <= start[j]);
constraint forall(i in 1..tasks)(start[i] + duration[i] <= makespan);
constraint forall(r in 1..resources)(cumulative(start, duration, [demand[r, i] | i in 1..tasks], capacity[r]));
solve minimize makespan;
output ["makespan = \(makespan)\n"];
