% The shortest Golomb ruler of 9 marks, the differences pairwise different
% by disequalities, the marks labeled in order, smallest first.
int: m = 9;
int: n = m * m;
array[1..m] of var 0..n: mark;
array[1..(m * (m - 1)) div 2] of var 0..n: diffs =
    [mark[j] - mark[i] | i in 1..m, j in i + 1..m];
constraint mark[1] = 0;
constraint forall(i in 1..m - 1)(mark[i] < mark[i + 1]);
constraint forall(i, j in 1..(m * (m - 1)) div 2 where i < j)(diffs[i] != diffs[j]);
constraint diffs[1] < diffs[(m * (m - 1)) div 2];
solve :: int_search(mark, input_order, indomain_min, complete) minimize mark[m];
