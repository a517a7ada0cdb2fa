% Seeded operations over small domains, shared by aliased_operations and
% aliased_reifications: random operations over variables and small
% integers, their domains and enumeration, the unifications (kept, or
% undone in a choice), and the value of an operation over integers.

% The unifications held (branch 1), or undone in a second branch (2).
branch(kept, 1).
branch(retried, K) :- ( K = 1 ; K = 2 ).

steps(1, Us) :- run(Us).
steps(2, _).

fd_member(W, V) :- ( integer(W) -> W =:= V ; fd_dom(W, D), V in D ).

random_operation(Depth, Xs, E) :-
    pick([*, ^, //, div, mod, rem, abs, min, max, /\, \/, xor, +, -], Op),
    D1 is Depth - 1,
    argument(D1, Xs, A),
    (   Op == (^) -> operand(Xs, B) ; argument(D1, Xs, B) ),
    (   Op == abs -> E = abs(A) ; E =.. [Op, A, B] ).

argument(D, Xs, A) :- ( ( D =:= 0 ; random(2, 0) ) -> operand(Xs, A) ; random_operation(D, Xs, A) ).

% Mostly a variable, sometimes a small integer.
operand(Xs, A) :- ( random(5, 0) -> random_between(-2, 2, A) ; pick(Xs, A) ).

random_domains([], []).
random_domains([X|Xs], [X-(L..H)|Ds]) :-
    random_between(-3, 2, L),
    random_between(L, 3, H),
    random_domains(Xs, Ds).

domains([]).
domains([X-D|Ds]) :- ( var(X) -> X in D ; true ), domains(Ds).

% Each variable over its domains (the intersection for merged ones).
enumerate([]).
enumerate([X-(L..H)|Ds]) :- ( var(X) -> between(L, H, X) ; X >= L, X =< H ), enumerate(Ds).

% One or two unifications among the three variables.
random_unifications(Xs, Us) :-
    random_between(1, 2, N),
    length(Us, N),
    maplist(random_unification(Xs), Us).

random_unification(Xs, X = Y) :- pick(Xs, X), pick(Xs, Y).

run([]).
run([G|Gs]) :- G, run(Gs).

% The value of an expression over integers; none for a division by 0 or
% a negative power of a base other than 1 and -1.
evaluate(E, V) :-
    (   integer(E) -> V = E
    ;   E = abs(A) -> evaluate(A, VA), V is abs(VA)
    ;   E =.. [Op, A, B],
        evaluate(A, VA),
        evaluate(B, VB),
        (   Op == (^) -> power(VA, VB, V)
        ;   memberchk(Op, [//, div, mod, rem]) -> VB =\= 0, E1 =.. [Op, VA, VB], V is E1
        ;   E1 =.. [Op, VA, VB], V is E1
        )
    ).

power(A, N, V) :-
    (   N >= 0 -> V is A ^ N
    ;   A =:= 1 -> V = 1
    ;   A =:= -1 -> ( N mod 2 =:= 0 -> V = 1 ; V = -1 )
    ).
