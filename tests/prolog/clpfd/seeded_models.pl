% What the seeded model hunts (aliased_models, option_models) share: their
% models name variables by position (v(I)) and the unifications as I-c(C)
% or I-v(J).

% The keys of the orderings: e is an alternating sum of the variables, f
% the product of the first and the last; sm_key/3 of a solution,
% sm_key_expr/3 the expression over the variables.
sm_alternating([X], X) :- !.
sm_alternating([X|Xs], V) :- sm_alternating(Xs, V1), V is X - V1.
sm_alternating_expr([X], X) :- !.
sm_alternating_expr([X|Xs], X - E) :- sm_alternating_expr(Xs, E).
sm_key(e, S, V) :- sm_alternating(S, V).
sm_key(f, S, V) :- S = [A|_], last(S, B), V is A * B.
sm_key_expr(e, Vs, E) :- sm_alternating_expr(Vs, E).
sm_key_expr(f, Vs, A * B) :- Vs = [A|_], last(Vs, B).

% Labeling options with the keys e and f replaced by their expressions.
sm_options([], _, []).
sm_options([O|Os], Vs, [P|Ps]) :-
    (   O =.. [F, K], memberchk(K, [e, f]) -> sm_key_expr(K, Vs, E), P =.. [F, E] ; P = O ),
    sm_options(Os, Vs, Ps).

% The min/max orderings of the options, and a solution's key under them
% (to sort ascending: a max key negated).
sm_orderings(Opts, Ks) :- findall(O, ( member(O, Opts), ( O = min(_) ; O = max(_) ) ), Ks).
sm_ordering_key([], _, []).
sm_ordering_key([O|Os], S, [V|Vs]) :-
    O =.. [F, K], sm_key(K, S, V0), ( F == min -> V = V0 ; V is -V0 ),
    sm_ordering_key(Os, S, Vs).

% The checks of the enumeration: the values a permutation of 1..N; each
% value after the first of Vals, where it occurs in Xs, occurs after an
% occurrence of the one before it; the unifications hold; from Cur, K
% steps along the successors reach Start, and not before; the truth of a
% connective.
sm_permutation(Vs) :- length(Vs, N), numlist(1, N, Ns), msort(Vs, Ns).
sm_precede([], _) :- !.
sm_precede([_], _) :- !.
sm_precede([A, B|Vals], Xs) :-
    (   nth1(J, Xs, B) -> nth1(I, Xs, A), I < J, ! ; true ),
    sm_precede([B|Vals], Xs).
sm_unified([], _).
sm_unified([I-U|Us], Env) :-
    nth1(I, Env, X),
    (   U = c(C) -> X =:= C ; U = v(J), nth1(J, Env, Y), X =:= Y ),
    sm_unified(Us, Env).
sm_walk(Vs, Cur, K, Start) :-
    nth1(Cur, Vs, Next), K1 is K - 1,
    (   K1 =:= 0 -> Next =:= Start ; Next =\= Start, sm_walk(Vs, Next, K1, Start) ).
sm_connective(#<==>, A, B, T) :- ( A =:= B -> T = 1 ; T = 0 ).
sm_connective(#==>, A, B, T) :- ( A =< B -> T = 1 ; T = 0 ).
sm_connective(#<==, A, B, T) :- ( A >= B -> T = 1 ; T = 0 ).
sm_connective(#\/, A, B, T) :- T is max(A, B).
sm_connective(#/\, A, B, T) :- T is min(A, B).
sm_connective(#\, A, B, T) :- T is A xor B.

% Running the model: the unifications made, the constraints posted.
sm_unify([], _).
sm_unify([I-U|Us], Vs) :-
    nth1(I, Vs, X),
    (   U = c(C) -> X = C ; U = v(J), nth1(J, Vs, X) ),
    sm_unify(Us, Vs).
sm_post([]).
sm_post([C|Cs]) :- call(C), sm_post(Cs).
