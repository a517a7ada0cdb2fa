% Every colouring of a graph of 18 nodes with 4 colours, the nodes in
% order, smallest colour first.
int: n = 18;
int: k = 4;
array[1..n] of var 1..k: c;
constraint forall(i in 1..n, j in i + 1..n where (i * 7 + j * 3) mod 5 = 0 \/ j = i + 1)(c[i] != c[j]);
solve :: int_search(c, input_order, indomain_min, complete) satisfy;
