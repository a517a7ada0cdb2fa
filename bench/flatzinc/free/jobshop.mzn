% Job shop in the disjunctive form: each job's tasks in order, one machine
% each; two tasks on one machine apart; the makespan minimised.
int: jobs;
int: machines;
array[1..jobs, 1..machines] of 1..machines: machine;  % machine of a job's k-th task
array[1..jobs, 1..machines] of int: duration;
int: horizon = sum(duration);
array[1..jobs, 1..machines] of var 0..horizon: start;
var 0..horizon: makespan;
constraint forall(j in 1..jobs, k in 1..machines - 1)(start[j, k] + duration[j, k] <= start[j, k + 1]);
constraint forall(j in 1..jobs)(start[j, machines] + duration[j, machines] <= makespan);
constraint forall(m in 1..machines, i, j in 1..jobs where i < j)(
    let { int: a = min(k in 1..machines where machine[i, k] = m)(k),
          int: b = min(k in 1..machines where machine[j, k] = m)(k) } in
    start[i, a] + duration[i, a] <= start[j, b] \/ start[j, b] + duration[j, b] <= start[i, a]);
solve minimize makespan;
output ["makespan = \(makespan)\n"];
