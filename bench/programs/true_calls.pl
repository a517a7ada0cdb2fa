% Calls of true/0 that reach the engine as calls (a goal held in a
% variable, a negation's test, the then-branch of an if-then-else built at
% run time), 1000000 rounds; the count is checked at the end.
bench :-
    N = 1000000,
    loop(N, true, 0, C),
    C =:= 3 * N.

loop(0, _, C, C) :- !.
loop(I, G, C0, C) :-
    call(G),
    \+ \+ call(G),
    (   call(G) -> C1 is C0 + 3 ; C1 = C0 ),
    I1 is I - 1,
    loop(I1, G, C1, C).
