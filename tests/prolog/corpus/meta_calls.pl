% call/N with the goal in a variable, from a clause's middle and its end:
% true/0 and fail/0, built-ins written in C, compiled predicates with
% choicepoints, added arguments, cut local to the goal, bindings undone on
% backtracking, negation and if-then-else around the call, and errors.

mc_p(1). mc_p(2). mc_p(3).
mc_q(X, Y) :- mc_p(X), Y is X * 10.
mc_cut(X) :- mc_p(X), !.

% Middle of a clause: the call returns into the clause.
mc_mid(G, R) :- call(G), R = done.
mc_mid2(G, A, R) :- call(G, A), R = A.
mc_mid3(G, A, B, R) :- call(G, A, B), R = A-B.
% End of a clause.
mc_last(G) :- call(G).
mc_last2(G, A) :- call(G, A).
% Around negation and if-then-else.
mc_not(G, R) :- ( \+ call(G) -> R = no ; R = yes ).
mc_nn(G, X, R) :- \+ \+ call(G), R = X.
mc_ite(G, R) :- ( call(G) -> R = then ; R = else ).
% Repeated in a loop: the count must come out.
mc_loop(0, _, C, C) :- !.
mc_loop(I, G, C0, C) :-
    call(G),
    \+ \+ call(G),
    ( call(G) -> C1 is C0 + 1 ; C1 = C0 ),
    I1 is I - 1,
    mc_loop(I1, G, C1, C).
mc_err(G, R) :- catch(call(G), E, (E = error(F, _), R = caught(F))), ( var(R) -> R = none ; true ).
mc_err2(G, A, R) :- catch(call(G, A), E, (E = error(F, _), R = caught(F))), ( var(R) -> R = none ; true ).

answer(true_mid, R) :- mc_mid(true, R).
answer(fail_mid, R) :- ( mc_mid(fail, R) -> true ; R = failed ).
answer(false_mid, R) :- ( mc_mid(false, R) -> true ; R = failed ).
answer(true_last, yes) :- mc_last(true).
answer(fail_last, R) :- ( mc_last(fail) -> R = yes ; R = no ).
answer(c_mid, R) :- mc_mid(atom(a), R).
answer(c_mid_fails, R) :- ( mc_mid(atom(1), R) -> true ; R = failed ).
answer(c_added, R) :- mc_mid2(atom_length(abc), N, R0), R = N-R0.
answer(c_added2, R) :- mc_mid3(succ, 3, B, R), B == 4.
answer(compiled_all, X) :- mc_mid2(mc_p, X, _).
answer(compiled_last_all, X) :- mc_last2(mc_p, X).
answer(compiled_added, R) :- mc_mid3(mc_q, X, Y, R), X >= 2, Y > 0.
answer(compiled_cut, X) :- mc_mid2(mc_cut, X, _).
answer(cut_local, L) :- findall(X, mc_last((mc_p(X), !)), L).
answer(cut_local_mid, L) :- findall(X, mc_mid((mc_p(X), !), _), L).
answer(conj, L) :- findall(X-Y, mc_mid((mc_p(X), mc_q(Y, _), Y > X), _), L).
answer(undone, L) :- findall(X, (mc_mid(X = 1, _), fail ; X = free), L0), L = L0.
answer(bound_after, R) :- G = mc_p(X), mc_mid(G, _), X == 2, R = X.
answer(alias, R) :- mc_mid3(=, A, A, R).
answer(not_true, R) :- mc_not(true, R).
answer(not_fail, R) :- mc_not(fail, R).
answer(not_bind, R) :- mc_not(X = 1, R0), R = R0-X.
answer(nn_bind, R) :- mc_nn(X = 1, X, R).
answer(ite_true, R) :- mc_ite(true, R).
answer(ite_fail, R) :- mc_ite(fail, R).
answer(ite_compiled, R) :- mc_ite(mc_p(X), R0), R = R0-X.
answer(loop_true, C) :- mc_loop(2000, true, 0, C).
answer(loop_fail, C) :- mc_loop(2000, (fail ; true), 0, C).
answer(loop_compiled, C) :- mc_loop(500, mc_p(_), 0, C).
answer(err_var, R) :- mc_err(_, R).
answer(err_type, R) :- mc_err(1, R).
answer(err_added_type, R) :- mc_err2(1, a, R).
answer(err_undefined, R) :- mc_err(mc_nowhere, R).
answer(err_c, R) :- mc_err(atom_length(_, _), R).
answer(findall_inside, L) :- mc_mid2(findall(X, mc_p(X)), L, _).
