% Reified comparisons whose 0/1 variable or operands are unified after
% posting. A division or power by a variable is read over a stand-in for
% its divisor or exponent; once two variables of the comparison are
% unified, the comparison is posted again over the one variable, and
% prunes as it does when the unification comes first (Z mod Z is 0
% wherever it is defined). A seeded part checks random formulas over such
% comparisons, held, reified or negated, with the 0/1 variables and the
% operands unified before or after posting (also in a choice undone),
% against an enumeration, and that the domains after posting are those of
% the unification done first.

:- ensure_loaded(seeded_operations).

case(mod_unified, B, ( B #<==> (1 #= abs(Z mod X)), Z = X ), [0]).
case(mod_unified_first, B, ( Z = X, B #<==> (1 #= abs(Z mod X)) ), [0]).
case(rem_unified, B, ( [X, Y] ins -3..3, B #<==> (X rem Y #\= 0), X = Y ), [0]).
case(negated_div_unified, X, ( X in -3..3, #\ (X div Y #= 1), X = Y ), [0]).
case(negated_mod_unified, X, ( X in -3..3, #\ (X mod Y #= 0), X = Y ), [0]).
case(mod_retried, D, ( B #<==> (1 #= abs(Z mod X)), ( Z = X ; true ), fd_dom(B, D) ), [0..0, 0..1]).
case(mod_unified_labeled, [X, B], ( X in -2..2, B #<==> (X #= Z mod X), Z = X, label([X, B]) ),
     [[-2, 0], [-1, 0], [0, 0], [1, 0], [2, 0]]).
% The record of the comparison shows no goal of its own.
case(mod_shown, Shown, ( B #<==> (X mod Y #= 1), copy_term([B, X, Y], _, Gs),
                         (   member(G, Gs), subsumes_term(_ #<==> (_ mod _ #= _), G) -> Shown = yes ; Shown = no ) ),
     [no]).

% Seeded: a formula of comparisons (of variables, of operations over them),
% X in L..H and 0/1 variables under #\, #\/, #/\, #==>, #<==, #<==> and
% #\, held, reified on a 0/1 variable or on its negation; one or two
% unifications among the three variables and the two 0/1 variables, and
% maybe a value, before or after posting, possibly in a choice undone.
% The labelings are the models, and no value a model has is pruned.
test(seeded_reifications, ( bb_put(seed, 777), \+ ( between(1, 1500, _), \+ seeded_reification(2) ) )).
test(seeded_nested_reifications, ( bb_put(seed, 3131), \+ ( between(1, 800, _), \+ seeded_reification(3) ) )).
% Seeded: the domains right after the unifications (none of them a value
% in disguise) lie within those of the unifications done before posting.
test(seeded_reification_domains, ( bb_put(seed, 6), \+ ( between(1, 4000, _), \+ seeded_domains(3) ) )).

seeded_reification(Depth) :-
    random_instance(Depth, Vs, G0, Ds),
    random_steps(Vs, Steps),
    (   random(2, 0) -> Pre = Steps, Post = [] ; Pre = [], Post = Steps ),
    (   random(3, 0) -> Choice = retried ; Choice = kept ),
    copy_term(Vs-G0-Ds-Pre-Post, Ws-G-Ds1-Pre1-Post1),
    findall(Ws, ( domains(Ds1), run(Pre1), post(G), branch(Choice, K), steps(K, Post1),
                  sound(Ws, Vs, Ds, Pre, Post, K, G0),
                  label(Ws) ), Got),
    findall(Vs, ( branch(Choice, K), model(Vs, Ds, Pre, Post, K, G0) ), Want),
    (   msort(Got, S), msort(Want, S) -> true
    ;   format("seeded reification ~q ~q pre ~q post ~q ~q: ~q against ~q~n", [G0, Ds, Pre, Post, Choice, Got, Want]),
        fail
    ).

seeded_domains(Depth) :-
    random_instance(Depth, Vs, G0, Ds),
    random_unifications(Vs, Us),
    (   \+ ( domains(Ds), run(Us), member(V, Vs), integer(V) )
    ->  copy_term(Vs-G0-Ds-Us, Ws1-G1-Ds1-Us1),
        copy_term(Vs-G0-Ds-Us, Ws2-G2-Ds2-Us2),
        (   domains(Ds1), post(G1), run(Us1) -> doms(Ws1, After) ; After = fail ),
        (   domains(Ds2), run(Us2), post(G2) -> doms(Ws2, First) ; First = fail ),
        (   within(After, First) -> true
        ;   format("seeded reification domains ~q ~q ~q: ~q, first ~q~n", [G0, Ds, Us, After, First]),
            fail
        )
    ;   true
    ).

doms([], []).
doms([W|Ws], [D|Ds]) :- ( integer(W) -> D = W..W ; fd_dom(W, D) ), doms(Ws, Ds).

% Each domain of the first list lies within the one of the second, or the
% first posting failed.
within(fail, _) :- !.
within(_, fail) :- !, fail.
within([], []).
within([D|Ds], [E|Es]) :- \+ ( X in D, label([X]), \+ X in E ), within(Ds, Es).

% The variables X, Y, Z, B, C, the posting G0 over them, and their
% domains (B and C 0/1).
random_instance(Depth, Vs, G0, Ds) :-
    Vs = [X, Y, Z, B, C],
    random_posting(Depth, [X, Y, Z], B, C, G0),
    random_domains([X, Y, Z], Ds0),
    Ds = [B-(0..1), C-(0..1)|Ds0].

random_posting(Depth, Xs, B, C, G) :-
    random_formula(Depth, Xs, [B, C], F),
    random(5, K),
    (   K < 2 -> G = F
    ;   K =:= 2 -> G = (B #<==> F)
    ;   K =:= 3 -> G = (F #<==> C)
    ;   G = (#\ B #<==> F)
    ).

% A formula that is a single variable or constant holds.
post(F) :- ( var(F) -> F = 1 ; integer(F) -> F =:= 1 ; call(F) ).

model(Vs, Ds, Pre, Post, K, G) :-
    run(Pre),
    steps(K, Post),
    enumerate(Ds),
    holds(G),
    Vs = _.

sound(Ws, Vs, Ds, Pre, Post, K, G) :-
    findall(Vs, model(Vs, Ds, Pre, Post, K, G), Models),
    \+ ( member(M, Models), nth0(I, M, V), nth0(I, Ws, W), \+ fd_member(W, V) ).

% One or two unifications among the variables, and maybe a value 0 or 1.
random_steps(Vs, Steps) :-
    random_unifications(Vs, Us),
    (   random(3, 0) -> pick(Vs, V), random(2, K), append(Us, [V = K], Steps) ; Steps = Us ).

random_formula(0, Xs, Bs, F) :- !, random_leaf(Xs, Bs, F).
random_formula(D, Xs, Bs, F) :-
    random(9, K),
    D1 is D - 1,
    (   K < 2 -> random_leaf(Xs, Bs, F)
    ;   K =:= 2 -> random_formula(D1, Xs, Bs, A), F = (#\ A)
    ;   random_formula(D1, Xs, Bs, A),
        random_formula(D1, Xs, Bs, B),
        connective(K, A, B, F)
    ).

connective(3, A, B, A #\/ B).
connective(4, A, B, A #/\ B).
connective(5, A, B, A #==> B).
connective(6, A, B, A #<== B).
connective(7, A, B, A #<==> B).
connective(8, A, B, A #\ B).

% A 0/1 variable or its negation, X in L..H, or a comparison whose sides
% are operands or operations over all five variables.
random_leaf(Xs, Bs, F) :-
    random(10, K),
    (   K < 2 -> pick(Bs, F)
    ;   K =:= 2 -> pick(Bs, B), F = (#\ B)
    ;   K =:= 3 -> pick(Xs, X), random_between(-2, 2, L), random_between(L, 3, H), F = (X in L..H)
    ;   pick([#=, #\=, #<, #=<, #>, #>=], Rel),
        append(Xs, Bs, Ys),
        (   K < 6 -> operand(Ys, E) ; random_operation(1, Ys, E) ),
        operand(Ys, R),
        F =.. [Rel, R, E]
    ).

% The truth of a formula over integers: a comparison with an operation not
% defined (a division by 0, a power with no integer value) is false.
holds(F) :- value(F, 1).

value(F, V) :- integer(F), !, V = F.
value(#\ A, V) :- !, value(A, VA), V is 1 - VA.
value(A #\/ B, V) :- !, value(A, VA), value(B, VB), V is max(VA, VB).
value(A #/\ B, V) :- !, value(A, VA), value(B, VB), V is min(VA, VB).
value(A #==> B, V) :- !, value(A, VA), value(B, VB), V is max(1 - VA, VB).
value(A #<== B, V) :- !, value(B #==> A, V).
value(A #<==> B, V) :- !, value(A, VA), value(B, VB), ( VA =:= VB -> V = 1 ; V = 0 ).
value(A #\ B, V) :- !, value(A, VA), value(B, VB), ( VA =:= VB -> V = 0 ; V = 1 ).
value(X in L..H, V) :- !, ( X >= L, X =< H -> V = 1 ; V = 0 ).
value(F, V) :-
    F =.. [Rel, R, E],
    (   evaluate(R, VR), evaluate(E, VE), compare_values(Rel, VR, VE) -> V = 1 ; V = 0 ).
