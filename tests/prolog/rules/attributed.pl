% Attributed variables and suspended goals, through the engine's primitives
% and the library's freeze/2; the reference system has other primitives, so
% the answers are compared with attributed.expected.

% A finite domain: the attribute dom(Values) of module dom; binding the
% variable checks the value. Each module's hook verify_attributes(Var,
% Value, Goals) is asked before the binding is made.
dom:verify_attributes(X, Value, Goals) :- dom:'$get_attributes'(X, A, _), dom_check(A, X, Value, Goals).
log:verify_attributes(X, Value, []) :- log:'$get_attributes'(X, A, _), log_check(A, X, Value).

% binds(Values) checks the value as dom(Values) does, then binds the
% variable itself, as a constraint solver's check may.
dom_check(dom(Values), _, Value, []) :- member_of(Value, Values).
dom_check(binds(Values), X, Value, []) :- member_of(Value, Values), dom:'$delete_attributes'(X), X = Value.
% counts(Asked, Ran): each time the check is asked and each time its goal
% runs, the value joins the open list Asked or Ran. leaves(Ran): the check
% takes its attribute off the variable and leaves a goal.
dom_check(counts(Asked, Ran), _, Value, [ran(Ran, Value)]) :- add_last(Asked, Value).
dom_check(leaves(Ran), X, Value, [ran(Ran, Value)]) :- dom:'$delete_attributes'(X).
dom:ran(Ran, Value) :- add_last(Ran, Value).

% log's checks after dom's: binds binds the variable; reads(A) reads dom's
% attribute on it as A (the solver's check reads another module's so),
% then binds it; throws(B) binds it, then throws B.
log_check(log(Tag, Seen), _, Value) :- Seen = seen(Tag, Value).
log_check(binds, X, Value) :- log:'$delete_attributes'(X), X = Value.
log_check(reads(A), X, Value) :- dom:'$get_attributes'(X, A, _), log:'$delete_attributes'(X), X = Value.
log_check(throws(B), X, Value) :- log:'$delete_attributes'(X), X = Value, throw(B).

add_last(L, X) :- var(L), !, L = [X|_].
add_last([_|L], X) :- add_last(L, X).

closed(L) :- add_last(L, end), append_end(L).
append_end([end]) :- !.
append_end([_|L]) :- append_end(L).

member_of(X, [X|_]) :- !.
member_of(X, [_|T]) :- member_of(X, T).

setup :- '$save_attribute_info'(dom), '$save_attribute_info'(log).

domain(X, Values) :- setup, dom:'$put_attributes'(X, dom(Values)).

eq(X, X).

collect(Tag, Cell) :- Cell = Tag.

answer(get, A-M) :- domain(X, [1, 2, 3]), dom:'$get_attributes'(X, A, M).
answer(bind_allowed, X) :- domain(X, [1, 2, 3]), X = 2.
answer(bind_refused, X) :- domain(X, [1, 2, 3]), X = 4.
answer(head_binding, X) :- domain(X, [a, b]), head_b(X).
answer(head_refused, X) :- domain(X, [a]), head_b(X).
answer(builtin_binding, X) :- domain(X, [3, 4]), X is 1 + 2.
answer(two_modules, S) :- domain(X, [5, 6]), log:'$put_attributes'(X, log(t, S)), X = 6.
answer(delete_last, A-G) :- domain(X, [1]), dom:'$delete_attributes'(X), '$get_cva'(X, A, G).
answer(put_nil_deletes, A-G) :- domain(X, [1]), dom:'$put_attributes'(X, []), '$get_cva'(X, A, G).
answer(plain_after_delete, X) :- domain(X, [1]), dom:'$delete_attributes'(X), X = 7.
answer(undone, A) :- domain(X, [1, 2]), ( dom:'$put_attributes'(X, dom([9])), fail ; dom:'$get_attributes'(X, A, _) ).
answer(undone_after_binding, X-A) :- domain(X, [1, 2]), ( X = 1, fail ; dom:'$get_attributes'(X, A, _) ).
answer(alternatives, X) :- domain(X, [2, 3]), member_each(X, [1, 2, 3, 4]).
answer(two_at_once, X-Y) :- domain(X, [1, 2]), domain(Y, [2, 3]), f(X, Y) = f(1, 2).
answer(two_at_once_refused, X-Y) :- domain(X, [1, 2]), domain(Y, [2, 3]), f(X, Y) = f(1, 4).
answer(domain_and_freeze, R) :- domain(X, [1, 2]), freeze(X, eq(R, woken(X))), X = 2.
answer(domain_and_freeze_refused, R) :- domain(X, [1, 2]), freeze(X, eq(R, woken(X))), X = 3.
answer(freeze_later, R) :- freeze(X, eq(R, woken(X))), X = 1.
answer(freeze_order, L) :- freeze(X, collect(first, A)), freeze(X, collect(second, B)), X = go, L = [A, B].
answer(freeze_shared, N) :- '$disjunctive_geler'([X, Y], prolog:count_once(N)), X = 1, Y = 2.
answer(freeze_unbound, R) :- freeze(_, eq(R, woken)), ( var(R) -> R = not_woken ; true ).
answer(freeze_undone, R) :- freeze(X, eq(R, woken)), ( X = 1, fail ; var(R) -> R = not_woken ; R = still ).
answer(freeze_two_vars, L) :- freeze(X, collect(x, A)), freeze(Y, collect(y, B)), f(X, Y) = f(1, 2), L = [A, B].
answer(freeze_in_head, R) :- freeze(X, eq(R, woken(X))), head_b(X).
% A wake-up above a value-trail entry: the trail closes up under the entry,
% and backtracking still restores the mutable at each choicepoint.
answer(mutable_with_wakeup, L) :-
    create_mutable(a, M), domain(X, [1]),
    (   X = 1, update_mutable(b, M), wake_point,
        (   update_mutable(c, M), fail ; get_mutable(V1, M) ),
        L = first(X, V1)
    ;   get_mutable(V2, M), L = second(X, V2)
    ).
% Many variables, each woken through its domain and a frozen goal, with a
% growing list kept live: the collector and the stack shifter meet
% attributed variables and suspensions.
answer(many_wakeups, N-Len) :- wake_many(3000, [], L), sum(L, 0, N, 0, Len).
answer(all_modules, L) :- setup, '$get_all_attribute_modules'(L).
% Two attributed variables unified: the younger is woken with the older as
% its value, and its module's check narrows the older one.
answer(attvar_with_attvar, X-Y) :- domain(X, [1, 2, 3]), domain(Y, [2, 5]), X = Y.
answer(attvar_with_attvar_refused, R) :- domain(X, [1]), domain(Y, [2]), ( X = Y -> R = unified ; R = refused ).
answer(geler_bound_element, R) :- ( '$disjunctive_geler'([_, a], prolog:true) -> R = suspended ; R = refused ).
answer(geler_partial_list, R) :- ( '$disjunctive_geler'([_|_], prolog:true) -> R = suspended ; R = refused ).
answer(geler_same_variable_twice, N) :- '$disjunctive_geler'([X, X], prolog:count_once(N)), X = 1.
answer(cut_after_wake_up, R) :- cut_after_wake_up(R).
answer(wake_up_under_negation, R) :-
    freeze(X, eq(R, woken)), ( \+ X = 1 -> R = negated ; var(R) -> R = undone ; R = kept ).
answer(get_absent_attribute, A-M) :- setup, log:'$put_attributes'(X, log(t, _)), dom:'$get_attributes'(X, A, M).
answer(get_mask, M) :- domain(X, [7, 8]), dom:'$get_attributes'(X, _, M).
answer(modules_of_a_vector, L) :-
    domain(X, [1]), log:'$put_attributes'(X, log(t, _)), '$get_cva'(X, V, _), '$get_attribute_modules'(V, L).
answer(put_cva_refuses_a_non_vector, R) :- ( '$put_cva'(_, foo, []) -> R = stored ; R = refused ).
% A check that binds the variable: the binding wakes it for the modules
% left, whose checks then run once, over the unbound variable, and its
% suspended goals run.
answer(check_binds, S) :- setup, dom:'$put_attributes'(X, binds([5, 6])), log:'$put_attributes'(X, log(t, S)), X = 6.
answer(check_binds_next_refuses, R) :-
    setup, dom:'$put_attributes'(X, binds([5, 6])), log:'$put_attributes'(X, log(t, seen(t, 5))),
    ( X = 6 -> R = bound ; R = refused ).
answer(check_binds_goal_woken, S-R) :-
    setup, dom:'$put_attributes'(X, binds([5, 6])), log:'$put_attributes'(X, log(t, S)), freeze(X, eq(R, woken(X))), X = 5.
% The check of a later module binds the variable: the inner wake takes the
% goals of the modules asked before it, which are asked once and whose
% goals run once, before the suspended goals. Also for a variable woken
% with another attributed variable as its value, and for a module that
% took its attribute off before the binding.
answer(later_check_binds, Asked-Ran-R) :-
    setup, dom:'$put_attributes'(X, counts(Asked, Ran)), log:'$put_attributes'(X, binds),
    freeze(X, goal_after(Ran, R)), X = 4, closed(Asked), closed(Ran).
answer(later_check_binds_variable, Asked-Ran) :-
    setup, dom:'$put_attributes'(Y, dom([a])), dom:'$put_attributes'(X, counts(Asked, Ran)), log:'$put_attributes'(X, binds),
    X = Y, closed(Asked), closed(Ran).
answer(later_check_binds_after_leaving, Ran) :-
    setup, dom:'$put_attributes'(X, leaves(Ran)), log:'$put_attributes'(X, binds), X = 3, closed(Ran).

% A third module, asked after the one that binds the variable to another:
% asked once, not again by the outer wake over the other variable, which
% has no attribute of it (Again).
answer(later_check_binds_variable_third, Asked-Again) :-
    setup, '$save_attribute_info'(tally), bb_put(tally_again, no),
    dom:'$put_attributes'(Y, dom([a])), log:'$put_attributes'(X, binds), tally:'$put_attributes'(X, counts(Asked)),
    X = Y, closed(Asked), bb_get(tally_again, Again).

tally:verify_attributes(X, Value, []) :-
    tally:'$get_attributes'(X, A, _),
    (   nonvar(A), A = counts(Asked) -> add_last(Asked, Value) ; bb_put(tally_again, yes) ).

% A later check reads the attribute of a module asked before it, as it was.
answer(later_check_reads_earlier, A) :-
    setup, dom:'$put_attributes'(X, dom([1, 2])), log:'$put_attributes'(X, reads(A)), X = 2.
% Refused or thrown after the binding: the variable keeps its attributes
% and its goals as they were, with nothing the wake left on them.
answer(later_check_refused_restores, R-Attributes-Goals) :-
    setup, dom:'$put_attributes'(X, dom([1, 2])), log:'$put_attributes'(X, reads(dom([1]))),
    freeze(X, true), ( X = 2 -> R = bound ; R = refused ),
    '$get_cva'(X, V, Gs), '$get_attribute_modules'(V, Attributes), length(Gs, Goals).
answer(later_check_throws_restores, B-Attributes-Goals) :-
    setup, dom:'$put_attributes'(X, counts(_, _)), log:'$put_attributes'(X, throws(oops)),
    catch(X = 2, B, true),
    '$get_cva'(X, V, Gs), '$get_attribute_modules'(V, Attributes), length(Gs, Goals).

% when/2 decides ?=(X, Y) by the terms alone: testing it wakes no check
% of X's (dom's refusing a made it hold at once).
answer(when_decided_without_waking, R) :-
    domain(X, [b]), when(?=(X, a), eq(R, decided)), ( var(R) -> R = waiting ; true ).
answer(when_decided_later, [R0, R1, R2]) :-
    domain(X, [a, b]), domain(Y, [b, c]), when(?=(X, Y), eq(D, decided)),
    state(D, R0), X = b, state(D, R1), Y = c, state(D, R2).

state(D, R) :- ( var(D) -> R = waiting ; R = D ).

% R: the values the dom goal had recorded when the suspended goal ran.
goal_after(Ran, R) :- copy_term(Ran, R0), closed(R0), R = R0.

wake_point.

cut_after_wake_up(R) :- freeze(X, eq(R, woken)), ( X = 1, ! ; R = other ).

head_b(b).
head_b(a).
head_b(b).

member_each(X, [X|_]).
member_each(X, [_|T]) :- member_each(X, T).

count_once(N) :- ( var(N) -> N = 1 ; N1 is N + 1, N = N1 ).

wake_many(0, L, L) :- !.
wake_many(I, L0, L) :-
    domain(X, [I, done]), freeze(X, eq(Y, f(X))),
    X = I, Y = f(V), I1 is I - 1,
    wake_many(I1, [V|L0], L).

sum([], S, S, C, C).
sum([X|Xs], S0, S, C0, C) :- S1 is S0 + X, C1 is C0 + 1, sum(Xs, S1, S, C1, C).
