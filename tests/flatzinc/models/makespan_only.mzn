% optimum: six tasks that may not overlap, the makespan alone in the
% output.
int: n = 6;
array[1..n] of int: d = [2, 3, 1, 4, 2, 3];
array[1..n] of var 0..20: s;
var 0..40: makespan;
constraint forall(i, j in 1..n where i < j)(s[i] + d[i] <= s[j] \/ s[j] + d[j] <= s[i]);
constraint forall(i in 1..n)(s[i] + d[i] <= makespan);
solve minimize makespan;
output ["objective: \(makespan)\n"];
