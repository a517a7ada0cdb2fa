% The shortest schedule of tasks on a cumulative resource, labeling the
% starts smallest first.
include "cumulative.mzn";
int: n = 12;
array[1..n] of int: d = [3, 4, 2, 5, 3, 2, 4, 3, 2, 5, 1, 3];
array[1..n] of int: r = [2, 1, 3, 2, 1, 2, 1, 3, 2, 1, 2, 1];
array[1..n] of var 0..40: s;
var 0..40: end;
constraint cumulative(s, d, r, 4);
constraint forall(i in 1..n)(s[i] + d[i] <= end);
constraint forall(i in 1..n - 1 where i mod 3 != 0)(s[i] + d[i] <= s[i + 1]);
solve :: int_search(s, smallest, indomain_min, complete) minimize end;
