% Job shop: every job visits the machines in its own order, one operation
% at a time on each machine; a schedule within the makespan limit (run.sh
% raises the limit from a lower bound until one exists). Each machine is
% the solver's own disjunctive propagator (unary_resource, from the
% solver's directory beside this model: run.sh passes gecode with -I). The
% starts are labelled job by job, the task with the smallest start first,
% smallest value first, so that both solvers search the same tree.
include "resources.mzn";
int: jobs;
int: machines;
array[1..jobs, 1..machines] of 1..machines: machine;  % the k-th machine of each job
array[1..jobs, 1..machines] of int: duration;         % and its operation's duration
int: limit;
array[1..jobs, 1..machines] of var 0..limit: start;
constraint forall(j in 1..jobs, k in 1..machines - 1)(start[j, k] + duration[j, k] <= start[j, k + 1]);
constraint forall(j in 1..jobs)(start[j, machines] + duration[j, machines] <= limit);
constraint forall(m in 1..machines)(
  unary_resource([start[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m],
                 [duration[j, k] | j in 1..jobs, k in 1..machines where machine[j, k] = m]));
solve :: int_search([start[j, k] | j in 1..jobs, k in 1..machines], smallest, indomain_min, complete)
  satisfy;
output ["makespan = \(max(j in 1..jobs)(fix(start[j, machines]) + duration[j, machines]))\n"];
