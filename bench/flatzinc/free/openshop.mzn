% Open shop in the disjunctive form: each job has one task on every
% machine, in any order; the tasks of a job apart, the tasks on a machine
% apart; the makespan minimised.
int: jobs;
int: machines;
array[1..jobs, 1..machines] of int: duration;
int: horizon = sum(duration);
array[1..jobs, 1..machines] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall(j in 1..jobs, m in 1..machines)(start[j, m] + duration[j, m] <= makespan);
constraint forall(j in 1..jobs, m, n in 1..machines where m < n)(
    start[j, m] + duration[j, m] <= start[j, n] \/ start[j, n] + duration[j, n] <= start[j, m]);
constraint forall(m in 1..machines, i, j in 1..jobs where i < j)(
    start[i, m] + duration[i, m] <= start[j, m] \/ start[j, m] + duration[j, m] <= start[i, m]);
solve minimize makespan;
output ["makespan = \(makespan)\n"];
