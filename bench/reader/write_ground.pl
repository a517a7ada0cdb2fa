% The writer on ground terms: writeq/2 of a term of atoms, a quoted atom,
% a list, numbers and an operator term, 200,000 times to a file in the
% working directory.
setup.

bench :-
    open('bench_write_ground.tmp', write, S),
    loop(200000, S),
    close(S).

loop(0, _) :- !.
loop(I, S) :- writeq(S, f(a, 'B c', [1, 2, 3], g(-1, 2.5), x + y * z)), nl(S), I1 is I - 1, loop(I1, S).
