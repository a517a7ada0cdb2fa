% The writer on terms with variables: writeq/2 of f(_, _, x) 200,000 times
% to a file in the working directory (each variable named apart).
setup.

bench :-
    open('bench_write_vars.tmp', write, S),
    loop(200000, S),
    close(S).

loop(0, _) :- !.
loop(I, S) :- writeq(S, f(_, _, x)), nl(S), I1 is I - 1, loop(I1, S).
