% Constraints left by an exception, and domain variables that carry other
% attributes too: frozen goals, dif/2, when/2 and the attributes of a
% module of the test's own (hk below) whose check runs a goal, fails or
% throws on binding.

% The module hk: its attribute is a list of items, post(G) (G runs once
% the variable is bound), not(K) (the value K is refused) and throw(B)
% (binding throws B); a variable bound to another hands its items on. The
% residual goal of each item is hk_put/2 again, which checks an item at
% once on a bound variable.
hk:verify_attributes(X, V, Goals) :-
    hk_items(X, As),
    (   var(V)
    ->  Goals = [],
        hk_items(V, Bs),
        append(As, Bs, Cs),
        hk:'$put_attributes'(V, Cs)
    ;   hk_checks(As, V, Goals)
    ).
hk:attribute_goals(X, Gs0, Gs) :-
    hk_items(X, As),
    hk_goals(As, X, Gs0, Gs).

hk_goals([], _, Gs, Gs).
hk_goals([A|As], X, [user:hk_put(X, A)|Gs0], Gs) :- hk_goals(As, X, Gs0, Gs).

hk_checks([], _, []).
hk_checks([post(G)|As], V, [user:G|Gs]) :- hk_checks(As, V, Gs).
hk_checks([not(K)|As], V, Gs) :- V \== K, hk_checks(As, V, Gs).
hk_checks([throw(B)|_], _, _) :- throw(B).

hk_items(X, As) :- ( hk:'$get_attributes'(X, As0, _), nonvar(As0) -> As = As0 ; As = [] ).

hk_put(X, A) :-
    nonvar(X), !,
    hk_checks([A], X, Gs),
    post_all(Gs).
hk_put(X, A) :-
    prolog:'$save_attribute_info'(hk),
    hk_items(X, As),
    hk:'$put_attributes'(X, [A|As]).

% A domain variable with an attribute of hk bound to a value: the solver's
% check binds it (and propagates) before hk's check has run, which then runs
% once (its goals too), not again over the bound variable (an
% uninstantiation error).
case(hook_after_solver_value, A, ( A in 0..2, hk_put(A, not(1)), A = 0 ), [0]).
case(hook_after_solver_refused, A, ( A in 0..2, hk_put(A, not(1)), A = 1 ), []).
case(hook_goal_after_solver, A-B, ( A in 0..1, hk_put(A, post(B = x)), A = 0 ), [0-x]).
case(hook_goal_and_frozen, A-B-C, ( A in 0..1, hk_put(A, post(B = x)), freeze(A, C = y), A = 1 ), [1-x-y]).
case(hook_first_then_solver, A, ( hk_put(A, not(2)), A in 0..3, hk_put(A, not(0)), A #>= 0, A = 3 ), [3]).
case(hook_in_head, A, ( A in 0..2, hk_put(A, not(2)), member(A, [1, 2]) ), [1]).
case(hook_tuple_unified, A-B, ( [A, B] ins 0..2, hk_put(A, not(1)), hk_put(B, not(0)), f(A, B) = f(2, 1) ), [2-1]).
case(hook_aliased_then_bound, A-B, ( [A, B] ins 0..2, hk_put(B, not(1)), A = B, A = 2 ), [2-2]).
case(hook_throws_caught, D-E, ( A in 0..2, hk_put(A, throw(h)), catch(A = 0, E, true), fd_dom(A, D) ), [(0..2)-h]).

% ---------------------------------------------------------------------------
% Seeded: four variables of small domains, then blocks that end in an
% exception caught by catch/3 (an overflow, a type or instantiation error
% half-way through a list of goals, a throw from a woken goal, from the
% check of hk, from inside labeling, findall/3, forall/2 or \+, through
% call_cleanup/2), each between constraints and coroutines over the same
% variables that stay. Every block leaves the domains and the residual
% goals as they were before it; the labelings are those of enumeration of
% what stays, and so are those of a copy (copy_term/2) and of the residual
% goals (copy_term/3), written and read back, posted again over fresh
% variables. LV_CAUGHT_SEED and LV_CAUGHT_COUNT set the
% seed and the count.
test(seeded_caught, caught_series).

caught_series :-
    env_integer('LV_CAUGHT_SEED', 4711, Seed),
    env_integer('LV_CAUGHT_COUNT', 600, Count),
    bb_put(seed, Seed),
    fd_flag(overflow, Old, error),
    (   forall(between(1, Count, I), caught_instance(I)) -> R = true ; R = false ),
    fd_flag(overflow, _, Old),
    R == true.

caught_instance(I) :-
    length(Vs, 4),
    length(Ds, 4),
    maplist(random_domain, Ds),
    random_between(1, 4, NSteps),
    random_plan(NSteps, Vs, Plan),
    steps_of(Plan, Steps),
    catch(( caught_answers(Vs, Ds, Plan, Got) -> true ; Got = no_answer ), Ball, Got = ball(Ball)),
    copy_term(Vs-Steps, Ws-Steps1),
    findall(Ws, ( assign(Ws, Ds), checks_hold(Steps1) ), Want0),
    msort(Want0, Want),
    (   Got == Want -> true
    ;   format("instance ~d: ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, Vs-Plan, Ds, Want, Got]),
        fail
    ).

random_domain(L..H) :- random_between(-2, 1, L), random_between(1, 3, W), H is L + W.

% A plan is a list of step(Post, Check) (a constraint or coroutine that
% stays) and caught(Block) (goals undone by an exception).
random_plan(0, _, []) :- !.
random_plan(N, Vs, [S|Ss]) :-
    (   random(3, 0) -> random_block(Vs, S) ; random_step(Vs, S) ),
    N1 is N - 1,
    random_plan(N1, Vs, Ss).

steps_of([], []).
steps_of([step(P, C)|Ps], [step(P, C)|Ss]) :- !, steps_of(Ps, Ss).
steps_of([_|Ps], Ss) :- steps_of(Ps, Ss).

checks_hold([]).
checks_hold([step(_, C)|Ss]) :- once(C), checks_hold(Ss).

% Posting the plan, checking each block, then labeling (plain and through
% the residual goals read back).
caught_answers(Vs, Ds, Plan, Got) :-
    findall(Vs, ( post_domains(Vs, Ds), run_plan(Plan, Vs), random_labeling(Vs) ), Got0),
    msort(Got0, Got),
    findall(Ws, ( post_domains(Vs, Ds), run_plan(Plan, Vs), copy_term(Vs, Ws), label(Ws) ), Copied0),
    msort(Copied0, Copied),
    (   Copied == Got -> true
    ;   format("  labeling a copy (copy_term/2) gives ~q~n", [Copied]), fail
    ),
    findall(Cs-Gs, ( post_domains(Vs, Ds), run_plan(Plan, Vs), copy_term(Vs, Cs, Gs) ), Rs),
    (   Rs = [Cs0-Gs0]
    ->  format(atom(Text), "~q", [Cs0-Gs0]),
        term_to_atom(Cs-Gs, Text),
        findall(Cs, ( post_all(Gs), label(Cs) ), Back0),
        msort(Back0, Back)
    ;   Rs == [], Back = []
    ),
    (   Back == Got -> true
    ;   format("  residual goals ~q give ~q~n", [Cs-Gs, Back]), fail
    ).

random_labeling(Vs) :-
    random(4, K),
    (   K =:= 0 -> label(Vs)
    ;   K =:= 1 -> labeling([ff, down], Vs)
    ;   K =:= 2 -> labeling([bisect], Vs)
    ;   setof(Vs, label(Vs), Ls), member(Vs, Ls)
    ).

run_plan([], _).
run_plan([step(P, _)|Ss], Vs) :- call(P), run_plan(Ss, Vs).
run_plan([caught(B)|Ss], Vs) :-
    copy_term(Vs, _, Before),
    maplist(fd_dom, Vs, DomsBefore),
    undone(B),
    maplist(fd_dom, Vs, DomsAfter),
    copy_term(Vs, _, After),
    (   DomsBefore == DomsAfter, variant(Before, After) -> true
    ;   format("  block ~q changed ~q into ~q~n", [B, DomsBefore-Before, DomsAfter-After]), fail
    ),
    run_plan(Ss, Vs).

% A step that stays: its posting and its truth on integers.
random_step(Vs, step(P, C)) :-
    random(19, K),
    pick(Vs, X), pick(Vs, Y), pick(Vs, Z),
    random_between(-2, 3, N),
    step(K, X, Y, Z, N, P, C).

step(0, X, Y, Z, N, X + 2*Y #=< Z + N, X + 2*Y =< Z + N).
step(1, X, Y, Z, _, X * Y #= Z, X * Y =:= Z).
step(2, X, Y, Z, _, (X #< Y) #\/ (Y #= Z), ( X < Y ; Y =:= Z )).
step(3, X, Y, _, N, freeze(X, Y #\= X + N), Y =\= X + N).
step(4, X, _, _, N, freeze(X, X =\= N), X =\= N).
step(5, X, Y, _, N, when(ground(X-Y), X + Y =\= N), X + Y =\= N).
step(6, X, Y, Z, N, when(( nonvar(X) ; nonvar(Y) ), Z #\= N), Z =\= N).
step(7, X, Y, _, _, dif(X, Y), X =\= Y).
step(8, X, Y, _, N, dif(f(X, Y), f(N, 1)), \+ ( X =:= N, Y =:= 1 )).
step(9, X, Y, _, N, hk_put(X, post(Y #\= N - X)), Y =\= N - X).
step(10, X, _, _, N, hk_put(X, not(N)), X =\= N).
step(11, X, Y, Z, N, sum([X, Y, Z], #\=, N), X + Y + Z =\= N).
step(12, X, Y, Z, _, ( Z in 0..1, Z #<==> (X #= Y) ), ( X =:= Y -> Z =:= 1 ; Z =:= 0 )).
% Woken goals and checks that bind another domain variable, or post over
% it, catching an overflow of their own.
step(13, X, Y, _, N, freeze(X, Y = N), Y =:= N).
step(14, X, Y, _, N, hk_put(X, post(Y = N)), Y =:= N).
step(15, X, Y, Z, N, freeze(X, ( undone(Y #= Z * 2^61), Y #\= N )), Y =\= N).
step(16, X, Y, Z, N, hk_put(X, post(( undone(Y * 2^61 #= Z), Y #\= X + N ))), Y =\= X + N).
% Two of the variables unified, and a goal waiting until two are decided.
step(17, X, Y, _, _, X = Y, X =:= Y).
step(18, X, Y, Z, N, when(?=(X, Y), ( X == Y -> Z #= N ; true )), ( X =:= Y -> Z =:= N ; true )).

% Goal run and undone: by an exception it raises, by throw(undone) when it
% raises none, or by its failure.
undone(G) :- catch(( call(G), throw(undone) ; true ), _, true).

% A block: steps, then a goal that may raise, then more steps, all undone
% (by throw(undone) when nothing was raised, or by their failure).
random_block(Vs, caught(( P1, E, P2 ))) :-
    random_step(Vs, step(P1, _)),
    random_step(Vs, step(P2, _)),
    random(14, K),
    pick(Vs, X), pick(Vs, Y), pick(Vs, Z),
    erring(K, Vs, X, Y, Z, E).

% Goals that raise an exception, or may, depending on the domains.
erring(0, _, X, Y, _, X * 2^61 #= Y).
erring(1, _, X, Y, Z, Z #= 2^60 * X + 2^60 * Y).
erring(2, _, X, Y, Z, B #<==> (X * 2^61 #= Y + Z)) :- B = _.
erring(3, Vs, X, _, _, ( X #= 2^40 * W, W #= X * 2^40, label(Vs) )) :- W = _.
erring(4, _, X, Y, Z, ( X #> Y, Y #= Z + a, Z #\= X )).
erring(5, _, X, Y, _, ( X #> Y, Y in 0.._, X #\= 0 )).
erring(6, _, X, _, _, ( freeze(X, throw(woken)), label([X]) )).
erring(7, _, X, Y, _, ( hk_put(X, throw(hook)), X #= Y, label([Y]) )).
erring(8, Vs, X, _, _, ( label(Vs), X #\= 1, throw(labeled) )).
erring(9, Vs, X, _, _, findall(Vs, ( label(Vs), X > 0, throw(in_findall) ), _)).
erring(10, Vs, X, _, _, forall(label(Vs), ( X < 1 ; throw(in_forall) ))).
erring(11, Vs, X, _, _, \+ ( label(Vs), X >= 1, throw(in_negation) )).
erring(12, Vs, X, Y, _, call_cleanup(( label(Vs), throw(in_search) ), X = Y)).
erring(13, _, X, Y, Z, ( when(ground(Y), throw(in_when)), X #= Y + Z, labeling([ff], [X, Y, Z]) )).
