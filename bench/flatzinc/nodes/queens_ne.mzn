% Every placement of 12 queens by pairwise disequalities, first-fail
% labeling: both solvers prune the same values.
int: n = 12;
array[1..n] of var 1..n: q;
constraint forall(i, j in 1..n where i < j)(q[i] != q[j] /\ q[i] + i != q[j] + j /\ q[i] - i != q[j] - j);
solve :: int_search(q, first_fail, indomain_min, complete) satisfy;
