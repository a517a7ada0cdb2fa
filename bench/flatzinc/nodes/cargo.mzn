% The most valuable load of 19 kinds of items, at most 3 of each, by
% branch and bound, the counts in order, largest first.
int: n = 19;
array[1..n] of int: w = [(i * 37 + 11) mod 23 + 5 | i in 1..n];
array[1..n] of int: v = [(i * 53 + 7) mod 29 + 3 | i in 1..n];
array[1..n] of var 0..3: x;
constraint sum(i in 1..n)(w[i] * x[i]) <= 200;
solve :: int_search(x, input_order, indomain_max, complete) maximize sum(i in 1..n)(v[i] * x[i]);
