% Constraints over many variables, run on a C stack of 1 MB (see
% CMakeLists.txt): no walk of a propagator may recurse as deep as there are
% variables.
%
% all_distinct over 100000 variables, Xi in i..i+1 and the last in 1..2:
% the first matching leaves the last variable no value, and the one path
% that frees one runs through all the others; the value graph is one chain
% as long. Only X1 and the last keep two values.

case(all_distinct_long_path, [DA, DB, DY, DZ],
     ( chain(100000, Xs), all_distinct(Xs), Xs = [A, B|_], append(_, [Y, Z], Xs),
       fd_dom(A, DA), fd_dom(B, DB), fd_dom(Y, DY), fd_dom(Z, DZ) ),
     [[1..2, 3..3, 100000..100000, 1..2]]).

chain(N, Xs) :-
    length(Xs, N),
    links(Xs, 1).

links([X], _) :- !, X in 1..2.
links([X|Xs], I) :- I1 is I + 1, X in I..I1, links(Xs, I1).
