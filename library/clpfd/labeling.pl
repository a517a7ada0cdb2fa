% library(clpfd): search.
%
% labeling(Options, Vars) assigns every variable of Vars a value of its
% domain, on backtracking every assignment that the constraints allow. Each
% variable must have a finite domain. Options, at most one of each kind:
%   variable choice  leftmost (the default), min (smallest lower bound),
%                    max (largest upper bound), ff (smallest domain), ffc
%                    (smallest domain, then most constraints),
%                    anti_first_fail, occurrence (most constraints),
%                    max_regret, impact (most failures), dom_w_deg (the
%                    smallest domain size per failure), or variable(Sel):
%                    the first answer of call(Sel, Vars, X, Rest) chooses
%                    X, an unbound variable of Vars, or an integer, which
%                    is passed over; Rest is labeled after it (variables
%                    of Vars it leaves out are chosen from again once it
%                    is done); an unbound X outside Vars is an error, an
%                    instantiation error when it has no finite domain;
%                    when Sel fails, so does labeling;
%   branching        step (X = V, else X #\= V; the default), enum (each
%                    value in turn), bisect (X #=< M, else X #> M at the
%                    midpoint M), median and middle (step at the median or
%                    at the value nearest the middle);
%   order            up (the default) or down (not with median or middle,
%                    which choose their value by position, not by order);
%   optimisation     minimize(Expr) or maximize(Expr): branch and bound
%                    finds the best value of Expr, then labeling gives each
%                    assignment with that value;
%   ordering         min(Expr) and max(Expr), any number of them: every
%                    assignment, in order of the first Expr (ascending for
%                    min, descending for max), those of equal value in
%                    order of the next one, and so on; each value in turn
%                    is the best left, found by branch and bound. With
%                    minimize or maximize they order the best assignments.
% The search runs in the plug-in: one call chooses a variable, narrows it,
% leaves the rest of its domain to a choicepoint and propagates, without
% returning here between choices. With variable(Sel), or with the flag
% debug on, each choice is made here instead (the variable by Sel or by the
% plug-in's scores, $fd_delete/3).

label(Vars) :-
    Ctx = label(Vars),
    '$fd_label_vars'(leftmost, Vars, Ctx, 1),
    '$fd_label_word'(leftmost, step, up, Word),
    '$fd_search'(leftmost, Vars, Word, 0, Ctx-1).

indomain(X) :-
    Ctx = indomain(X),
    '$fd_var_or_int'(X, Ctx, 1),
    '$fd_finite'(X, Ctx, 1),
    '$fd_label_word'(leftmost, step, up, Word),
    '$fd_search'(leftmost, [X], Word, 0, Ctx-1).

% The options are qualified with the caller's module, in which the
% selection predicate of variable(Sel) is called.
:- meta_predicate labeling(:, ?).

labeling(MOptions, Vars) :-
    (   nonvar(MOptions), MOptions = M:Options -> true ; M = user, Options = MOptions ),
    Ctx = labeling(Options, Vars),
    '$fd_must_be_list'(Options, Ctx, 1),
    '$fd_label_vars'(leftmost, Vars, Ctx, 2),
    '$fd_label_options'(Options, o(V0, B, O, Opt), Orders, Ctx),
    (   nonvar(V0), V0 = variable(Sel) -> V = variable(M:Sel, Ctx) ; V = V0 ),
    (   O == down, ( B == median ; B == middle )
    ->  '$fd_domain_error'(consistent_labeling_options, Options, Ctx, 1)
    ;   true
    ),
    '$fd_default'(V, leftmost),
    (   V = variable(_, _) -> '$fd_all_finite'(Vars, Ctx, 2) ; true ),
    '$fd_default'(B, step),
    '$fd_default'(O, up),
    '$fd_default'(Opt, none),
    '$fd_label_word'(V, B, O, Word),
    (   Opt == none -> '$fd_ordered'(Orders, V, Vars, Word, Ctx)
    ;   '$fd_optimise'(Opt, Orders, V, Vars, Word, Ctx)
    ).

'$fd_default'(X, D) :- ( var(X) -> X = D ; true ).

% The variables: a list of variables and integers, each with a finite
% domain, but that a variable with an open end (an end of its domain that
% a propagator found past the small integers, X in 1..3, Y #= X * 2^59
% leaves Y in 2^59..sup) may stand beside variables with finite domains:
% the search labels it once those are fixed ('$fd_search'), which bounds
% it (or takes it past the small integers: the overflow), or else finds it
% still open: the instantiation error. Where no variable of finite domain
% is left to label, and under variable(Sel), which chooses among them all,
% an open end is the instantiation error at once.
'$fd_label_vars'(V, Vars, Ctx, Arg) :-
    '$fd_must_be_vars'(Vars, Ctx, Arg),
    (   V \= variable(_, _), '$fd_some_finite'(Vars) -> true ; '$fd_all_finite'(Vars, Ctx, Arg) ).

'$fd_some_finite'([X|Xs]) :-
    (   var(X), '$fd_bounds'(X, Min, Max), integer(Min), integer(Max) -> true ; '$fd_some_finite'(Xs) ).

% The variables of Vars with an open end, and the others.
'$fd_open_vars'([], [], []).
'$fd_open_vars'([X|Xs], Os, Fs) :-
    (   var(X), '$fd_bounds'(X, Min, Max), \+ ( integer(Min), integer(Max) )
    ->  Os = [X|Os1], Fs = Fs1
    ;   Os = Os1, Fs = [X|Fs1]
    ),
    '$fd_open_vars'(Xs, Os1, Fs1).

'$fd_all_finite'([], _, _).
'$fd_all_finite'([X|Xs], Ctx, Arg) :-
    '$fd_finite'(X, Ctx, Arg),
    '$fd_all_finite'(Xs, Ctx, Arg).

'$fd_finite'(X, Ctx, Arg) :-
    (   integer(X) -> true
    ;   '$fd_domain'(X, dom(_, Min, Max, _)), integer(Min), integer(Max) -> true
    ;   '$fd_instantiation'(Ctx, Arg)
    ).

% The options, each kind at most once (the same option twice is a
% repeat, two of a kind a conflict), but for min/1 and max/1, which are
% collected in order. The first fault met, in order, is raised.
'$fd_label_options'([], _, [], _).
'$fd_label_options'([O|Os], Spec, Orders, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 1)
    ;   ( O = min(_) ; O = max(_) ) -> Orders = [O|Orders1]
    ;   '$fd_label_option'(O, Kind, Value)
    ->  Orders = Orders1,
        arg(Kind, Spec, Slot),
        (   var(Slot) -> Slot = Value
        ;   Slot == Value -> '$fd_options_error'(nonrepeating_labeling_options, Ctx)
        ;   '$fd_options_error'(consistent_labeling_options, Ctx)
        )
    ;   '$fd_domain_error'(labeling_option, O, Ctx, 1)
    ),
    '$fd_label_options'(Os, Spec, Orders1, Ctx).

'$fd_options_error'(Domain, Ctx) :-
    Ctx = labeling(All, _),
    '$fd_domain_error'(Domain, All, Ctx, 1).

'$fd_label_option'(O, 1, O) :- '$fd_choice_bit'(O, _), !.
'$fd_label_option'(variable(Sel), 1, variable(Sel)) :- !, callable(Sel).
'$fd_label_option'(O, 2, O) :- '$fd_branch_bits'(O, _), !.
'$fd_label_option'(up, 3, up).
'$fd_label_option'(down, 3, down).
'$fd_label_option'(minimize(E), 4, minimize(E)).
'$fd_label_option'(maximize(E), 4, maximize(E)).

% The labeling step's option word: the variable choice, the branching and
% the direction.
'$fd_choice_bit'(leftmost, 0).
'$fd_choice_bit'(min, 2).
'$fd_choice_bit'(max, 4).
'$fd_choice_bit'(ff, 8).
'$fd_choice_bit'(ffc, 16).
'$fd_choice_bit'(anti_first_fail, 32).
'$fd_choice_bit'(occurrence, 64).
'$fd_choice_bit'(max_regret, 128).
'$fd_choice_bit'(impact, 256).
'$fd_choice_bit'(dom_w_deg, 512).

'$fd_branch_bits'(step, 0).
'$fd_branch_bits'(enum, 4096).
'$fd_branch_bits'(bisect, 16384).
'$fd_branch_bits'(median, 0).
'$fd_branch_bits'(middle, 524288).

'$fd_label_word'(V, B, O, Word) :-
    (   '$fd_choice_bit'(V, VB) -> true ; VB = 0 ),
    '$fd_branch_bits'(B, BB),
    (   ( B == median ; B == middle ) -> OB = 0
    ;   O == up -> OB = 65536
    ;   OB = 131072
    ),
    Word is VB \/ BB \/ OB.

% Searching in the plug-in, or here; the variables with an open end after
% the others, then each finite or the instantiation error.
'$fd_search'(V, Vars, Word, BB, Ctx-Arg) :-
    (   V \= variable(_, _), '$fd_open_vars'(Vars, Open, Finite), Open \== []
    ->  '$fd_search_finite'(V, Finite, Word, BB),
        '$fd_all_finite'(Open, Ctx, Arg),
        '$fd_search_finite'(V, Open, Word, BB)
    ;   '$fd_search_finite'(V, Vars, Word, BB)
    ).

'$fd_search_finite'(V, Vars, Word, BB) :-
    (   ( V = variable(_, _) ; '$fd_debug'(on, on, 1) )
    ->  '$fd_label_here'(Vars, V, Word, BB)
    ;   '$fd_label'(Vars, Word, BB)
    ).

% The labeling step $fd_labeling/7 (a built-in of the runtime run by the
% plug-in): X0 the variable, X1 [] for a new step, the variables, a choice
% counter, the option word, the branch-and-bound term, and r(Outcome, Item,
% Rest, Count) for the outcome: -1 failed, 0 done, 1 the engine has work
% of its own to do first, 2 Item is to be run here, 4 creeping around the
% variable Item is to be checked here. Its choicepoints call it
% again with the part of the domain left, and come back to the outcome
% here.
'$fd_label'(Vars, Word, BB) :-
    '$fd_labeling'(_, [], Vars, 0, Word, BB, r(Outcome, Item, Rest, _)),
    '$fd_label_on'(Outcome, Item, Rest, Word, BB).

'$fd_label_on'(0, _, Rest, Word, BB) :-
    (   Rest == [] -> true ; '$fd_label'(Rest, Word, BB) ).
'$fd_label_on'(1, _, Rest, Word, BB) :-
    '$fd_propagate',
    '$fd_label'(Rest, Word, BB).
'$fd_label_on'(2, Item, Rest, Word, BB) :-
    '$fd_run_item'(Item),
    '$fd_propagate',
    '$fd_label'(Rest, Word, BB).
'$fd_label_on'(4, Item, Rest, Word, BB) :-
    '$fd_creep_checked'(Item),
    '$fd_propagate',
    '$fd_label'(Rest, Word, BB).

% Each choice made here: the variable by Sel, the first unbound one for
% leftmost (Vars begins with it), or by the plug-in's score of the variable
% choice, then the branch on its domain.
'$fd_label_here'(Vars, V, Word, BB) :-
    (   V = variable(Sel, Ctx) -> '$fd_label_chosen'(Vars, Vars, Sel, Ctx, Word, BB)
    ;   '$fd_first_unbound'(Vars, Vars1),
        (   Vars1 == [] -> true
        ;   '$fd_select'(V, Vars1, X, Rest),
            '$fd_branch'(X, Word, BB),
            '$fd_label_here'(Rest, V, Word, BB)
        )
    ).

% The choices of variable(Sel) over List, a part of All, the variables
% being labeled. Each choice binds a variable of All, so the search ends
% even when Sel's Rest drops or repeats variables; once Rest has no unbound
% variable left, the unbound ones of All are chosen from again.
'$fd_label_chosen'(List, All, Sel, Ctx, Word, BB) :-
    '$fd_first_unbound'(List, List1),
    (   List1 == []
    ->  '$fd_first_unbound'(All, All1),
        (   All1 == [] -> true
        ;   '$fd_label_chosen'(All1, All1, Sel, Ctx, Word, BB)
        )
    ;   once(call(Sel, List1, X, Rest)),
        (   integer(X) -> true
        ;   var(X), '$fd_member_eq'(X, All) -> '$fd_branch'(X, Word, BB)
        ;   var(X) -> '$fd_finite'(X, Ctx, 2), '$fd_domain_error'(labeling_variable, X, Ctx, 2)
        ;   '$fd_type'(integer, X, Ctx, 2)
        ),
        '$fd_label_chosen'(Rest, All, Sel, Ctx, Word, BB)
    ).

'$fd_first_unbound'([], []).
'$fd_first_unbound'([X|Xs], Vs) :-
    (   var(X) -> Vs = [X|Xs] ; '$fd_first_unbound'(Xs, Vs) ).

'$fd_select'(leftmost, Vars, X, Vars) :- !,
    Vars = [X|_].
'$fd_select'(V, Vars, X, Vars) :-
    '$fd_delete'(Vars, X, V).

% One variable's choices: the labeling step on the variable alone, with the
% branching and direction (and the cost bound) of the option word.
'$fd_branch'(X, Word, BB) :-
    (   var(X) -> '$fd_label'([X], Word, BB) ; true ).

% ---------------------------------------------------------------------------
% Branch and bound. The incumbent, the best assignment so far, is a
% database record '$fd_incumbent'(Cost, Values) that the plug-in reads
% (the cost bound it puts on every branch it re-enters) and that each
% solution overwrites in place. Once the search is done, the best cost is
% known and the assignments of that cost are labeled.

:- dynamic '$fd_incumbent'/2.

'$fd_optimise'(Goal, Orders, V, Vars, Word, Ctx) :-
    (   Goal = minimize(E) -> Dir = min ; Goal = maximize(E), Dir = max ),
    '$fd_cost'(E, Ctx, Cost),
    append(Vars, [Cost], All),
    '$fd_best'(Dir, Cost, V, All, Word, Best, Ctx),
    Cost = Best,
    '$fd_ordered'(Orders, V, All, Word, Ctx).

% Every assignment in the order of the min/max criteria: the best value of
% the first, its assignments in the order of the rest, then the next best
% value, and so on.
'$fd_ordered'([], V, Vars, Word, Ctx) :- '$fd_search'(V, Vars, Word, 0, Ctx-2).
'$fd_ordered'([O|Os], V, Vars, Word, Ctx) :-
    (   O = min(E) -> Dir = min ; O = max(E), Dir = max ),
    '$fd_cost'(E, Ctx, Cost),
    append(Vars, [Cost], All),
    '$fd_next_best'(Dir, Cost, V, All, Word, Best, Ctx),
    Cost = Best,
    '$fd_ordered'(Os, V, All, Word, Ctx).

'$fd_next_best'(Dir, Cost, V, All, Word, Best, Ctx) :-
    '$fd_best'(Dir, Cost, V, All, Word, B, Ctx),
    (   Best = B
    ;   (   Dir == min -> Cost #> B ; Cost #< B ),
        '$fd_next_best'(Dir, Cost, V, All, Word, Best, Ctx)
    ).

% Cost is the value of E, which must have bounds.
'$fd_cost'(E, Ctx, Cost) :-
    '$fd_linear'(E, Ctx, _, _),
    Cost #= E,
    '$fd_finite'(Cost, Ctx, 1).

% The best value of Cost over the assignments of All (no binding is left):
% fails when there is none.
'$fd_best'(Dir, Cost, V, All, Word0, Best, Ctx) :-
    (   Dir == min -> Word is Word0 \/ 1048576 ; Word is Word0 \/ 2097152 ),
    '$fd_zeros'(All, Zeros),
    assertz('$fd_incumbent'(none, Zeros), Ref),
    catch('$fd_find_best'(V, All, Word, bb(Cost, Ref), Ctx), Ball, ( erase(Ref), throw(Ball) )),
    clause('$fd_incumbent'(Best, _), true, Ref),
    erase(Ref),
    integer(Best).

'$fd_find_best'(V, All, Word, BB, Ctx) :-
    BB = bb(Cost, Ref),
    (   '$fd_search'(V, All, Word, BB, Ctx-2),
        '$fd_update_incumbent'(Ref, Cost, All),
        fail
    ;   true
    ).

'$fd_zeros'([], []).
'$fd_zeros'([_|Xs], [0|Zs]) :- '$fd_zeros'(Xs, Zs).
