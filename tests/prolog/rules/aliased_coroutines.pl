% Seeded programs over four variables: goals suspended by freeze/2, dif/2
% and when/2 and the attribute of a module of the test's own (dom: the
% values a variable may take) on the same variables, which are then
% unified with each other, with values and with terms that hold the others,
% under backtracking, negation and catch/3. Each program is drawn from its
% seed by a generator of its own, so that both systems run the same one;
% the answers are compared with swipl's, where dom's check is
% attr_unify_hook/2 in place of verify_attributes/3. An answer: the values
% of the variables and which woken goals ran, for each way of giving the
% variables left unbound the values a, b or c, after the residual goals of
% copy_term/3, posted on a copy, allowed the same values. An action undone
% by backtracking must leave the variables and their residual goals as they
% were (a variant), else it throws.

% The module dom, both ways. Its attribute is a list of atoms, or boom
% (binding the variable to a non-variable throws dom_boom). A variable bound
% to another hands its attribute on, joined with the other's; a join left
% with one value binds the other to it, as a constraint solver's check does.
dom:verify_attributes(X, Value, []) :- dom_get(X, D), dom_bound(D, Value).
dom:attr_unify_hook(D, Value) :- dom_bound(D, Value).
dom:attribute_goals(X, [dom_put(X, D)|Gs], Gs) :- dom_get(X, D).

dom_bound(D, Value) :-
    (   var(Value)
    ->  (   dom_get(Value, D1) -> dom_join(D, D1, D2), dom_narrow(Value, D2) ; dom_set(Value, D) )
    ;   D == boom -> throw(dom_boom)
    ;   atom(Value), in_dom(Value, D)
    ).

dom_join(boom, _, boom) :- !.
dom_join(_, boom, boom) :- !.
dom_join(D0, D1, D) :- dom_common(D0, D1, D), D \== [].

dom_common([], _, []).
dom_common([V|Vs], D1, D) :-
    (   in_dom(V, D1) -> D = [V|D2] ; D = D2 ),
    dom_common(Vs, D1, D2).

dom_narrow(X, D) :- ( D = [V] -> X = V ; dom_set(X, D) ).

% dom_put(X, D): X may take the values of D; a bound X is checked at once.
dom_put(X, D) :-
    (   var(X) -> ( dom_get(X, D0) -> dom_join(D0, D, D1) ; D1 = D ), dom_narrow(X, D1)
    ;   dom_bound(D, X)
    ).

dom_get(X, D) :-
    (   lorvika -> dom:'$get_attributes'(X, D, _), nonvar(D) ; get_attr(X, dom, D) ).
dom_set(X, D) :-
    (   lorvika -> dom:'$put_attributes'(X, D) ; put_attr(X, dom, D) ).

% On this system dom is made an attribute module.
lorvika :- catch(prolog:'$save_attribute_info'(dom), _, fail).

% The generator: a linear congruential sequence from the seed.
next(S0, S, R, N) :- S is (S0 * 1103515245 + 12345) mod 2147483648, R is (S // 65536) mod N.

% A program: 5 to 10 actions.
program(Seed, Actions) :-
    next(Seed, S1, K0, 6), K is K0 + 5,
    actions(K, S1, Actions).

actions(0, _, []) :- !.
actions(K, S0, [A|As]) :-
    action(S0, S1, A),
    K1 is K - 1,
    actions(K1, S1, As).

% The kinds of action, by weight.
action(S0, S, A) :-
    next(S0, S1, R, 20),
    kind(R, S1, S, A).

kind(R, S0, S, freeze(I, F)) :- R < 3, !, var_index(S0, S1, I), flag_index(S1, S, F).
kind(R, S0, S, dif(T, U)) :- R < 6, !, term(S0, S1, T), term(S1, S, U).
kind(R, S0, S, when(C, F)) :- R < 8, !, condition(S0, S1, C, 2), flag_index(S1, S, F).
kind(R, S0, S, dom(I, D)) :- R < 10, !, var_index(S0, S1, I), domain(S1, S, D).
kind(R, S0, S, unify(T, U)) :- R < 15, !, term(S0, S1, T), term(S1, S, U).
kind(R, S0, S, undone(A)) :- R < 17, !, action(S0, S, A).
kind(R, S0, S, negated(A)) :- R < 18, !, action(S0, S, A).
kind(_, S0, S, caught(I, T)) :- var_index(S0, S1, I), term(S1, S, T).

var_index(S0, S, I) :- next(S0, S, I, 4).
flag_index(S0, S, F) :- next(S0, S, F, 6).

% A term: a variable (most often), an atom, or g/1 or h/2 of terms.
term(S0, S, T) :-
    next(S0, S1, R, 10),
    (   R < 5 -> T = v(I), var_index(S1, S, I)
    ;   R < 8 -> next(S1, S, J, 3), J1 is J + 1, arg(J1, f(a, b, c), T)
    ;   R < 9 -> T = g(T1), term(S1, S, T1)
    ;   T = h(T1, T2), term(S1, S2, T1), term(S2, S, T2)
    ).

condition(S0, S, C, Depth) :-
    next(S0, S1, R, 5),
    (   R < 2 -> C = nonvar(v(I)), var_index(S1, S, I)
    ;   R < 3 -> C = ground(T), term(S1, S, T)
    ;   R < 4 -> C = ?=(T, U), term(S1, S2, T), term(S2, S, U)
    ;   Depth > 0
    ->  D1 is Depth - 1,
        next(S1, S2, W, 2),
        condition(S2, S3, C1, D1), condition(S3, S, C2, D1),
        ( W =:= 0 -> C = (C1, C2) ; C = (C1 ; C2) )
    ;   C = nonvar(v(I)), var_index(S1, S, I)
    ).

domain(S0, S, D) :-
    next(S0, S1, R, 8),
    (   R =:= 0 -> D = boom, S = S1
    ;   next(S1, S, M, 7), M1 is M + 1, subset_of(M1, [a, b, c], D)
    ).

% The elements of L picked by the bits of M.
subset_of(_, [], []).
subset_of(M, [X|Xs], D) :-
    (   M /\ 1 =:= 1 -> D = [X|D1] ; D = D1 ),
    M1 is M >> 1,
    subset_of(M1, Xs, D1).

% Running a program over the variables Vs and the flags Fs (a woken goal
% sets its flag). An action that fails or throws is undone, and the
% program goes on.
run([], _, _).
run([A|As], Vs, Fs) :- stopped(act(A, Vs, Fs)), run(As, Vs, Fs).

act(freeze(I, F), Vs, Fs) :- el(I, Vs, X), el(F, Fs, Flag), freeze(X, Flag = F).
act(dif(T, U), Vs, _) :- inst(T, Vs, X), inst(U, Vs, Y), dif(X, Y).
act(when(C, F), Vs, Fs) :- inst(C, Vs, Cond), el(F, Fs, Flag), when(Cond, Flag = F).
act(dom(I, D), Vs, _) :- el(I, Vs, X), dom_put(X, D).
act(unify(T, U), Vs, _) :- inst(T, Vs, X), inst(U, Vs, Y), ( acyclic_after(X, Y) -> X = Y ; true ).
act(undone(A), Vs, Fs) :-
    copy_term(Vs-Fs, Before, Goals),
    ( act(A, Vs, Fs), fail ; true ),
    copy_term(Vs-Fs, After, Goals1),
    ( variant(Before-Goals, After-Goals1) -> true ; throw(not_restored(A)) ).
act(negated(A), Vs, Fs) :- ( \+ act(A, Vs, Fs) -> true ; true ).
act(caught(I, T), Vs, _) :-
    el(I, Vs, X), inst(T, Vs, Y),
    (   acyclic_after(X, Y)
    ->  stopped(( freeze(X, boom_unless(X, Done)), X = Y, Done = done ))
    ;   true
    ).

% Goal, or nothing when it fails or throws: which of the two comes first
% depends on the order in which the goals woken by one binding run, which
% the two systems choose each in their own way (this system asks the
% attribute modules before it runs the suspended goals).
stopped(Goal) :-
    (   catch(Goal, B, true)
    ->  ( var(B) -> true ; B == woken_boom -> true ; B == dom_boom -> true ; throw(B) )
    ;   true
    ).

% The goal frozen by caught/2 throws when woken within it. (swipl also
% runs it while X is unbound, when X is unified with a variable that
% when/2 waits on.)
boom_unless(X, Done) :- ( var(Done), nonvar(X) -> throw(woken_boom) ; true ).

% X = Y makes no cyclic term (a copy without attributes tells).
acyclic_after(X, Y) :-
    copy_term(X-Y, X1-Y1, _),
    (   X1 = Y1 -> acyclic_term(X1) ; true ).

inst(v(I), Vs, X) :- !, el(I, Vs, X).
inst(T, Vs, X) :- compound(T), !, T =.. [F|As], inst_list(As, Vs, Bs), X =.. [F|Bs].
inst(T, _, T).

inst_list([], _, []).
inst_list([A|As], Vs, [B|Bs]) :- inst(A, Vs, B), inst_list(As, Vs, Bs).

% The variables left unbound given a, b or c, in order.
label(T) :- term_variables(T, Xs), label_list(Xs).
label_list([]).
label_list([X|Xs]) :- ( var(X) -> one_of(V, [a, b, c]), stopped(X = V), X == V ; true ), label_list(Xs).

% The labelings of Vs, and those of a copy of Vs given its residual goals.
residuals_agree(Vs, Agree) :-
    outcomes(Vs, true, Vs, O1),
    copy_term(Vs, Cs, Gs),
    outcomes(Cs, post(Gs), Cs, O2),
    (   O1 == O2 -> Agree = agree ; Agree = differ(O1, O2) ).

outcomes(T, G, Vs, O) :- findall(Vs, ( post_goal(G), label(T) ), O).

post_goal(true).
post_goal(post(Gs)) :- post_all(Gs).

post_all([]).
post_all([G|Gs]) :- call(G), post_all(Gs).

answer(Seed, Vs-Fs-Agree) :-
    between(1, 2000, Seed),
    program(Seed, Actions),
    Vs = [_, _, _, _], length(Fs, 6),
    run(Actions, Vs, Fs),
    % (swipl writes a residual when/2 with a disjunction in a form its
    % when/2 refuses.)
    catch(residuals_agree(Vs, Agree), error(domain_error(when_condition, _), _), Agree = agree),
    label(Vs).

variant(X, Y) :- subsumes_term(X, Y), subsumes_term(Y, X).

el(0, [X|_], X) :- !.
el(I, [_|Xs], X) :- I1 is I - 1, el(I1, Xs, X).

one_of(X, [X|_]).
one_of(X, [_|Xs]) :- one_of(X, Xs).

in_dom(X, D) :- one_of(X, D), !.
