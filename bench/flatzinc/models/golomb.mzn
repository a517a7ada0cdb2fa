% The shortest Golomb ruler with m marks, labeling the marks in order.
include "alldifferent.mzn";
int: m = 8;
int: n = m * m;
array[1..m] of var 0..n: mark;
array[1..(m * (m - 1)) div 2] of var 0..n: diffs =
    [mark[j] - mark[i] | i in 1..m, j in i + 1..m];
constraint mark[1] = 0;
constraint forall(i in 1..m - 1)(mark[i] < mark[i + 1]);
constraint alldifferent(diffs);
constraint diffs[1] < diffs[(m * (m - 1)) div 2];
solve :: int_search(mark, input_order, indomain_min, complete) minimize mark[m];
