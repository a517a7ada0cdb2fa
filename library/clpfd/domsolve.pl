% The solver's kernel as the Prolog side sees it: the plug-in domsolve.so
% with its foreign predicates, the propagation driver that runs what the
% plug-in hands back, and the predicates the runtime and the plug-in call in
% module domsolve: verify_attributes/3 when a domain variable is bound,
% attribute_goals//1 for the residual goals of a domain variable, and
% overflow_action/2 when a bound passes the small integers.
%
% A domain variable carries the solver's attribute v/7 (made by the
% plug-in): v(1, Var, Domain, Suspensions, Count, Coreferences, Weight),
% Domain a mutable holding the variable's value or dom(Set, Min, Max, Size),
% Suspensions a mutable holding '$array1d'(Capacity, Cells) of which Count
% cells are in use, each a propagator(Events, Kind, Status, Item) term whose
% Item is dead once Status is bound. Set is an fdset: a list of intervals
% [Min|Max], ascending and apart, Min and Max integers or inf and sup.

:- module(domsolve, [
    '$fd_attribute'/2, '$fd_domain'/2, '$fd_propagate'/0, '$fd_run_item'/1, '$fd_creep_checked'/1,
    '$fd_tell_set'/2, '$fd_tell_interval'/3,
    '$fd_median'/2, '$fd_middle'/2, '$fd_size'/3, '$fd_range'/4, '$fd_cons'/5,
    '$fd_dom_complement'/2, '$fd_dom_subtract'/3, '$fd_dom_intersection'/3, '$fd_dom_union'/3,
    '$fd_dom_contains'/2, '$fd_dom_insert'/3, '$fd_dom_delete'/3, '$fd_dom_intersect'/3,
    '$fd_set_expression'/2, '$fd_arg_attribute'/3, '$fd_dvar_list'/2, '$fd_check_arguments'/2,
    '$fd_install'/5, '$fd_post_reified'/5, '$fd_post_global'/6, '$fd_post_clause'/2,
    '$fd_post_disequation'/3, '$fd_post_equality'/3, '$fd_prune_and_enqueue'/2,
    '$fd_find_definition'/3, '$fd_indexical_data'/3, '$fd_statistics'/2, '$fd_batch'/3, '$fd_hiding'/3, '$fd_debug'/3,
    '$fd_overflow'/3, '$fd_in_set'/3, '$fd_in_interval'/4, '$fd_eval_indexical'/3,
    '$fd_evaluate_indexical'/2, '$fd_update_incumbent'/3, '$fd_incumbent_bound'/2,
    '$fd_dispatch_global_fast'/6, '$fd_purge'/1, '$fd_delete'/3, '$fd_labeling'/7,
    '$fd_compact_table_common'/5, '$fd_ac3intervals_common'/5, '$fd_ac3element_common'/4,
    '$fd_ac3pairs_common'/3, '$fd_table_small_rows'/3, '$fd_table_distinct'/3,
    '$fd_mddi_common'/6, '$fd_table_compile'/12,
    '$fd_findall_begin'/2, '$fd_findall_end'/1, '$fd_findall_inserta'/3, '$fd_findall_list'/2,
    fzn_read_token/5, fzn_read_item/3, fzn_name_key/2, fzn_resolve/5,
    fzn_check_types/3, fzn_text/3, '$fd_indexical_view'/2, '$fd_linear_terms'/6, fzn_lin_le_holds/4
]).

% The plug-in's predicates this library calls. A function the plug-in does
% not have yet raises an error saying so when called. A -term argument is
% an output the function leaves in a term reference of its own, unified
% with the argument when it returns.
foreign_resource(domsolve, [
    '$fd_median', '$fd_middle', '$fd_size', '$fd_range', '$fd_cons', '$fd_dom_complement',
    '$fd_dom_subtract', '$fd_dom_intersection', '$fd_dom_union', '$fd_dom_contains',
    '$fd_dom_insert', '$fd_dom_delete', '$fd_dom_intersect', '$fd_set_expression',
    '$fd_arg_attribute', '$fd_dvar_list', '$fd_check_arguments', '$fd_install',
    '$fd_post_reified', '$fd_post_global', '$fd_post_clause', '$fd_post_disequation',
    '$fd_post_equality', '$fd_prune_and_enqueue', '$fd_find_definition', '$fd_indexical_data', '$fd_statistics',
    '$fd_batch', '$fd_hiding', '$fd_debug', '$fd_overflow', '$fd_in_set', '$fd_in_interval',
    '$fd_eval_indexical', '$fd_evaluate_indexical', '$fd_update_incumbent',
    '$fd_incumbent_bound', '$fd_dispatch_global_fast', '$fd_purge', '$fd_delete',
    '$fd_compact_table_common', '$fd_ac3intervals_common', '$fd_ac3element_common',
    '$fd_ac3pairs_common', '$fd_table_small_rows', '$fd_table_distinct',
    '$fd_mddi_common', '$fd_table_compile',
    '$fd_findall_begin', '$fd_findall_end', '$fd_findall_inserta', '$fd_findall_list',
    fzn_read_token, fzn_read_item, fzn_name_key, fzn_resolve, fzn_check_types,
    '$fd_library_record', '$fd_live_items', fzn_text, '$fd_linear_terms', '$fd_has_partner',
    fzn_lin_le_holds
]).

foreign('$fd_median', '$fd_median'(+term, [-integer])).
foreign('$fd_middle', '$fd_middle'(+term, [-integer])).
foreign('$fd_size', '$fd_size'(+term, +term, [-integer])).
foreign('$fd_range', '$fd_range'(+term, +term, +term, [-integer])).
foreign('$fd_cons', '$fd_cons'(+term, +term, +term, +term, [-integer])).
foreign('$fd_dom_complement', '$fd_dom_complement'(+term, +term)).
foreign('$fd_dom_subtract', '$fd_dom_subtract'(+term, +term, +term)).
foreign('$fd_dom_intersection', '$fd_dom_intersection'(+term, +term, +term)).
foreign('$fd_dom_union', '$fd_dom_union'(+term, +term, +term)).
foreign('$fd_dom_contains', '$fd_dom_contains'(+term, +term)).
foreign('$fd_dom_insert', '$fd_dom_insert'(+term, +term, +term)).
foreign('$fd_dom_delete', '$fd_dom_delete'(+term, +term, +term)).
foreign('$fd_dom_intersect', '$fd_dom_intersect'(+term, +term, [-integer])).
foreign('$fd_set_expression', '$fd_set_expression'(+term, +term)).
foreign('$fd_arg_attribute', '$fd_arg_attribute'(+term, +integer, +term)).
foreign('$fd_dvar_list', '$fd_dvar_list'(+term, +integer)).
foreign('$fd_check_arguments', '$fd_check_arguments'(+term, +term)).
foreign('$fd_install', '$fd_install'(+term, +atom, +integer, +integer, +term)).
foreign('$fd_post_reified', '$fd_post_reified'(+term, +term, +term, +term, +term)).
foreign('$fd_post_global', '$fd_post_global'(+term, +term, +integer, +term, +term, -term)).
foreign('$fd_post_clause', '$fd_post_clause'(+term, +term)).
foreign('$fd_post_disequation', '$fd_post_disequation'(+term, +term, +integer)).
foreign('$fd_post_equality', '$fd_post_equality'(+term, +term, [-integer])).
foreign('$fd_prune_and_enqueue', '$fd_prune_and_enqueue'(+term, +term)).
foreign('$fd_find_definition', '$fd_find_definition'(+term, +atom, +term)).
foreign('$fd_indexical_data', '$fd_indexical_data'(+term, +integer, [-integer])).
foreign('$fd_statistics', '$fd_statistics'(+integer, [-integer])).
foreign('$fd_batch', '$fd_batch'(+term, +term, [-integer])).
foreign('$fd_hiding', '$fd_hiding'(+term, +term, [-integer])).
foreign('$fd_debug', '$fd_debug'(+term, +term, [-integer])).
foreign('$fd_overflow', '$fd_overflow'(+term, +term, [-integer])).
foreign('$fd_in_set', '$fd_in_set'(+term, +term, +integer)).
foreign('$fd_in_interval', '$fd_in_interval'(+term, +term, +term, +integer)).
foreign('$fd_eval_indexical', '$fd_eval_indexical'(+term, +term, -term)).
foreign('$fd_evaluate_indexical', '$fd_evaluate_indexical'(-term, [-integer])).
foreign('$fd_update_incumbent', '$fd_update_incumbent'(+term, +term, +term)).
foreign('$fd_incumbent_bound', '$fd_incumbent_bound'(+term, +term)).
foreign('$fd_dispatch_global_fast', '$fd_dispatch_global_fast'(+term, +term, -term, -term, +term, [-integer])).
foreign('$fd_purge', '$fd_purge'(+term)).
foreign('$fd_delete', '$fd_delete'(+term, +term, +atom)).
foreign('$fd_compact_table_common', '$fd_compact_table_common'(+term, +term, +integer, +term, +term)).
foreign('$fd_ac3intervals_common', '$fd_ac3intervals_common'(+term, +term, +term, +integer, +term)).
foreign('$fd_ac3element_common', '$fd_ac3element_common'(+term, +term, +integer, +term)).
foreign('$fd_ac3pairs_common', '$fd_ac3pairs_common'(+term, +integer, +term)).
foreign('$fd_table_small_rows', '$fd_table_small_rows'(+term, +integer, [-integer])).
foreign('$fd_table_distinct', '$fd_table_distinct'(+term, +integer, [-integer])).
foreign('$fd_mddi_common', '$fd_mddi_common'(+integer, +term, +term, +term, +integer, +term)).
foreign('$fd_table_compile', '$fd_table_compile'(+term, +term, +term, +term, +term, +term, +term, +term, +string,
                                                  +string, +term, [-integer])).
foreign('$fd_findall_begin', '$fd_findall_begin'(-term, +term)).
foreign('$fd_findall_end', '$fd_findall_end'(+term)).
foreign('$fd_findall_inserta', '$fd_findall_inserta'(+term, +term, [-integer])).
foreign('$fd_findall_list', '$fd_findall_list'(+term, -term)).
% The FlatZinc reader reads the current input stream; Stream is its handle.
foreign(fzn_read_token, fzn_read_token(+integer, +integer, -term, -integer, [-integer])).
foreign(fzn_read_item, fzn_read_item(+integer, -term, [-integer])).
% The FlatZinc front end's name table: a name's key, and the value of an
% expression (Whole 0) or of each argument of a call (Whole 1); Ok 0 when
% the front end must evaluate it itself. A constraint's arguments checked
% against their types: the elements of its arrays, or -1 for the front end
% to check them itself.
foreign(fzn_name_key, fzn_name_key(+term, [-integer])).
foreign(fzn_resolve, fzn_resolve(+term, +term, +integer, -term, [-integer])).
foreign(fzn_check_types, fzn_check_types(+term, +term, [-integer])).
% Whether Sum(Ci*Xi) =< K holds at any values: 1, 0, or -1 for the front
% end to decide it itself.
foreign(fzn_lin_le_holds, fzn_lin_le_holds(+term, +term, +term, [-integer])).
foreign('$fd_library_record', '$fd_library_record'(+term)).
% The items of the live suspensions of a list of attributes, in order.
foreign('$fd_live_items', '$fd_live_items'(+term, -term)).
% A solution's output text: the atoms and small integers of a list joined
% into one atom; Ok 0 for any other list, for the front end to join it.
foreign(fzn_text, fzn_text(+term, -term, [-integer])).
% The terms X-C of a sum as the linear propagator holds them, t(C, X,
% Attribute) (each variable given its attribute), the lists of their
% coefficients and of their variables, and the mode bits that hold for
% them all: their count N << 3 when N is 1 to 3; 4 while every coefficient
% is 1 or -1; 2 while every variable is 0/1; 1 when every bound is finite
% and Sum(|C| * max(|Min|, |Max|)) + |K| is below 2^62.
foreign('$fd_linear_terms', '$fd_linear_terms'(+term, +term, -term, -term, -term, [-integer])).
% Var's coreference list holds an entry of another variable (not one of
% the entries that variables unified with Var leave there).
foreign('$fd_has_partner', '$fd_has_partner'(+term)).

% The plug-in lies beside the runtime library. Once loaded, module domsolve
% keeps attributes, and the slot of its attribute in a variable's attribute
% vector is noted.
:- dynamic '$fd_slot'/1.

'$fd_load' :-
    prolog:'$getenv'('LV_RT_DIR', Dir),
    atom_concat(Dir, domsolve, File),
    load_foreign_resource(domsolve:File),
    prolog:'$save_attribute_info'(domsolve),
    prolog:'$get_all_attribute_modules'(Modules),
    '$fd_nth'(Modules, domsolve, 1, Slot),
    retractall('$fd_slot'(_)),
    assertz('$fd_slot'(Slot)).

'$fd_nth'([M|Ms], X, I, N) :-
    (   M == X -> N = I ; I1 is I + 1, '$fd_nth'(Ms, X, I1, N) ).

:- initialization('$fd_load').

% '$fd_attribute'(X, A): A is the solver attribute of the variable X; fails
% for anything that is no domain variable.
'$fd_attribute'(X, A) :-
    var(X),
    '$get_attributes'(X, A0, _),
    nonvar(A0),
    A = A0.

% '$fd_domain'(X, D): the domain of X as the attribute holds it: the integer
% itself, or dom(Set, Min, Max, Size); a variable that is no domain variable
% has the domain of every integer.
'$fd_domain'(X, D) :-
    (   integer(X) -> D = X
    ;   '$fd_attribute'(X, A) -> arg(3, A, M), get_mutable(D, M)
    ;   D = dom([[inf|sup]], inf, sup, sup)
    ).

% ---------------------------------------------------------------------------
% The propagation driver. $fd_evaluate_indexical/2 runs the plug-in's loop
% until it is done (0), or until the engine has work of its own to do first
% (1: garbage collection, the wake-up of other attributes, which run before
% the next call), or it hands back a propagator the Prolog level is to run
% (2), or a variable whose bounds the same propagators keep moving by steps
% that vary (4): creeping towards the integer limit, which fails where the
% linear constraints around it have no integer solution. A failure of
% propagation fails it.

% An error raised while propagating (a bound past the small integers, say)
% leaves the plug-in's queues with the items that were still to run. The
% plug-in sees to them as the exception unwinds (the engine tells it the
% catch's heap top): the propagation's open flag is undone with the trail,
% and the queues then hold nothing that the unwinding takes away; the next
% propagation opened empties them. So no choicepoint is made here, which
% would make every state a propagation changes older than the newest
% choicepoint, to be trailed or copied.
'$fd_propagate' :-
    '$fd_evaluate_indexical'(X, R),
    '$fd_propagated'(R, X).

'$fd_propagated'(0, _).
'$fd_propagated'(1, _) :- '$fd_propagate'.
'$fd_propagated'(2, X) :- '$fd_run_item'(X), '$fd_propagate'.
'$fd_propagated'(4, X) :- '$fd_creep_checked'(X), '$fd_propagate'.

% Creeping around X (outcome 4) goes on unless the linear constraints
% around X have no integer solution.
'$fd_creep_checked'(X) :- \+ clpfd:'$fd_relaxation_infeasible'(X).

% An item handed back: a propagator without a C function, or (with the
% debug flag on) any propagator or indexical. It runs here; what it tells
% comes back on its actions list.
'$fd_run_item'(X) :-
    X = '$global'(M, Goal, _, _, _, _), !,
    get_mutable(State, M),
    (   '$fd_dispatch_global_fast'(Goal, State, NewState0, Actions, X, 1)
    ->  true
    ;   clpfd:'$fd_prolog_propagator'(Goal, State, NewState0, Actions)
    ),
    (   var(NewState0) -> NewState = State ; NewState = NewState0 ),
    update_mutable(NewState, M),
    '$fd_actions'(Actions, X).
'$fd_run_item'(X) :-
    X = '$indexical'(_, _, _, _, _, _, _, _),
    '$fd_eval_indexical'(X, X, Actions),
    '$fd_actions'(Actions, X).

% The actions of a propagator run here: the values and sets it tells (with
% the debug flag on, the plug-in leaves them to be told here), then its
% entailment, failure and events, which the plug-in applies. (The plug-in's
% $fd_unify/3 would empty the queues of the propagation under way.)
'$fd_actions'(Actions, X) :-
    '$fd_tells'(Actions, Rest),
    '$fd_prune_and_enqueue'(Rest, X).

'$fd_tells'([], []).
'$fd_tells'([A|As], Rest) :-
    (   A = (V = N) -> '$fd_tell_interval'(V, N, N), Rest = Rest1
    ;   A = in_set(V, S) -> '$fd_tell_set'(V, S), Rest = Rest1
    ;   Rest = [A|Rest1]
    ),
    '$fd_tells'(As, Rest1).

% A domain restricted from Prolog: X to the set, or to Min..Max. With the
% flag debug on the plug-in leaves a change it exports on an actions list
% (as for a propagator run here), which a restriction from Prolog has no
% use for: the flag is off while the change is told.
'$fd_tell_set'(X, Set) :-
    (   '$fd_debug'(on, off, 1)
    ->  '$fd_debug_off'(domsolve:'$fd_in_set'(X, Set, 1))
    ;   '$fd_in_set'(X, Set, 1)
    ).

'$fd_tell_interval'(X, Min, Max) :-
    (   '$fd_debug'(on, off, 1)
    ->  '$fd_debug_off'(domsolve:'$fd_in_interval'(X, Min, Max, 1))
    ;   '$fd_in_interval'(X, Min, Max, 1)
    ).

% Goal run with the flag debug off, which is then set on again.
'$fd_debug_off'(Goal) :-
    catch(Goal, Ball, true),
    !,
    '$fd_debug'(_, on, _),
    (   var(Ball) -> true ; throw(Ball) ).
'$fd_debug_off'(_) :-
    '$fd_debug'(_, on, _),
    fail.

% ---------------------------------------------------------------------------
% The hooks of module domsolve.

% A domain variable bound: to an integer, which must lie in its domain
% (the plug-in binds it and propagates); to another variable, which it
% becomes a coreference of (their domains intersected), the constraints
% that name both then merged once the binding is made (below), and the
% linear equations noted on either read again over the one variable (a
% constraint on the same sum is then decided); to anything else, a type
% error. Done here, the binding is left to stand.
verify_attributes(X, Value, Goals) :-
    (   integer(Value)
    ->  Goals = [],
        (   clpfd:'$fd_small'(Value) -> '$fd_tell_interval'(X, Value, Value), '$fd_propagate'
        ;   clpfd:'$fd_past_small'(Value, X = Value)
        )
    ;   var(Value)
    ->  '$fd_arg_attribute'(X, 0, AX),
        '$fd_arg_attribute'(Value, 0, AV),
        '$fd_naming_both'(X, Value, Items, AbsX, AbsV, Ts),
        '$fd_through_abs'(X, Value, AbsX, AbsV, Subs),
        '$fd_binary_resolvents'(Ts, Rs),
        clpfd:'$fd_noted_sums'(X, NsX),
        clpfd:'$fd_noted_sums'(Value, NsV),
        '$fd_post_equality'('x=y+c'(X, Value, 0), AX-AV, 1),
        % With constraints naming both, propagation waits for them to be
        % posted again: before, a propagator holding the two as distinct
        % operands can move a bound one step a round without end
        % (Q #= X // Y, abs(Y) #< Q, X = Y), where the merged constraint
        % knows that X // X is 1.
        (   Items == [], Subs == [] -> '$fd_propagate', Goals0 = []
        ;   Goals0 = ['$fd_merge_constraints'(Items, Subs)]
        ),
        (   Rs == [] -> Goals1 = Goals0
        ;   append(Goals0, ['$fd_tell_resolvents'(Rs)], Goals1)
        ),
        (   NsX == [], NsV == [] -> Goals = Goals1
        ;   append(NsX, NsV, Ns),
            append(Goals1, [clpfd:'$fd_settle_noted'(Ns)], Goals)
        )
    ;   prolog:'$type_error'(integer, Value, clpfd:(X = Value), 2)
    ).

% ---------------------------------------------------------------------------
% Constraints between two variables that are then unified. Each attribute of
% the unified variables keeps its own suspensions, and a propagator reasons
% on the copy it holds of each argument: it cannot see that two of them are
% one variable. So every constraint that names both is retired (its status
% bound, which backtracking undoes) and posted again as shown, which then
% names the variable in each of those places, as if it had been posted with
% the variable repeated; the others go on working through the coreference.
% A binary implication between 0/1 variables cannot be retired (its status
% is its target variable): it is posted again only, and dies once the
% merged variable is bound. A watched clause is one too: its two watches
% may now be on one variable, which nothing wakes again (X #\/ Y #\/ Z,
% Z = 0, X = Y must give X = 1), and its literals may have become
% complementary (then it holds). A constraint of another kind (shown as
% true or as a goal the library does not post) stays as it was: it still
% holds, only with the weaker pruning.

% Two binary implications through the unified 0/1 variables, one from
% each, with opposite values of theirs and the same value of a third
% variable Z, force that value once X and Y are one: {X = 1 or Z = 1} and
% {Y = 0 or Z = 1} leave Z = 1 (B #<==> (X #\/ #\Y #\/ W), X = Y gives
% B = 1). Rs: Z-V for each such value, from the records Ts of the
% implications on X and on Y ('$fd_naming_both' below), found before the
% binding (the clauses that name both X and Y are posted again instead).
'$fd_binary_resolvents'(Ts0, Rs) :-
    (   Ts0 == [] -> Rs = []
    ;   msort(Ts0, Ts),
        '$fd_resolvents'(Ts, Rs)
    ).

% The side of a variable's implications to be recorded: x or y when both
% unified variables are 0/1, else none.
'$fd_record_sides'(X, Y, SX, SY) :-
    (   '$fd_zero_one'(X), '$fd_zero_one'(Y) -> SX = x, SY = y ; SX = none, SY = none ).

'$fd_zero_one'(X) :- clpfd:'$fd_bounds'(X, L, H), L == 0, H == 1.

% An implication {X1 = V1 or X2 = V2} with Q one of its variables and the
% other neither Q nor P, as Z-r(Side, ValueOfQ, ValueOfZ).
'$fd_implication_record'(Q, Side, P, C, Ts0, Ts) :-
    (   Side \== none,
        C = implication(L1, V1, L2, V2),
        arg(1, L1, X1), arg(1, L2, X2),
        (   X1 == Q -> Z = X2, VQ = V1, VZ = V2
        ;   X2 == Q -> Z = X1, VQ = V2, VZ = V1
        ),
        var(Z), Z \== Q, Z \== P
    ->  Ts0 = [Z-r(Side, VQ, VZ)|Ts]
    ;   Ts0 = Ts
    ).

% The records sorted by Z: within the run of one Z, a record of X and one
% of Y with opposite values there and one value of Z.
'$fd_resolvents'([], []).
'$fd_resolvents'([Z-R|Ts], Rs) :-
    '$fd_same_key'(Ts, Z, Run, Ts1),
    (   member(r(x, VX, VZ), [R|Run]),
        member(r(y, VY, VZ1), [R|Run]),
        VX =\= VY, VZ == VZ1
    ->  Rs = [Z-VZ|Rs1]
    ;   Rs = Rs1
    ),
    '$fd_resolvents'(Ts1, Rs1).

'$fd_same_key'([], _, [], []).
'$fd_same_key'([Z1-R|Ts], Z, Run, Rest) :-
    (   Z1 == Z -> Run = [R|Run1], '$fd_same_key'(Ts, Z, Run1, Rest)
    ;   Run = [], Rest = [Z1-R|Ts]
    ).

'$fd_tell_resolvents'([]) :- '$fd_propagate'.
'$fd_tell_resolvents'([Z-V|Rs]) :-
    (   var(Z) -> '$fd_tell_interval'(Z, V, V) ; Z =:= V ),
    '$fd_tell_resolvents'(Rs).

% Items: the propagators and indexicals suspended on X (on each attribute
% that stands for X: its own and those of variables bound to X before) whose
% goal names Y, and those on Y that name X, before the two are unified (one
% made for an auxiliary as own(C), below); and
% the differences between a coreference of X and one of Y (below). AbsX,
% AbsY: the values of the live abs(X) = A and abs(Y) = A (below), and Ts
% the records of the implications on X and on Y (above), found in the same
% walk.
'$fd_naming_both'(X, Y, Items, AbsX, AbsY, Ts) :-
    '$fd_record_sides'(X, Y, SX, SY),
    '$fd_fold_live'([X], '$fd_naming_abs'(Y, X, SX, []), s(ItemsX, [], Ts), s([], AbsX, Ts1)),
    '$fd_fold_live'([Y], '$fd_naming_abs'(X, Y, SY, ItemsX), s(ItemsY, [], Ts1), s(Items2, AbsY, [])),
    append(ItemsX, ItemsY, Items),
    (   ( '$fd_has_partner'(X) ; '$fd_has_partner'(Y) )
    ->  '$fd_coreference_differences'(X, Y, Items2)
    ;   Items2 = []
    ).

% Items: the differences U - W Rel K (indexicals, posted or reified)
% between a coreference U of X (a variable held at an offset from X, or X)
% and one W of Y, before the two are made coreferences of each other or
% unified: posted again, they see the offset U and W then have (X #= Y + 3,
% Y = Z, X #\= Z + 3 fails; B #<==> (X #= Y), X #= Y + 3 gives B = 0), and
% the orders of vectors that hold U and W at one place (lex_chain([[U],
% [W]]), U #= W + 1 fails).
'$fd_coreference_differences'(X, Y, Items) :-
    '$fd_coreference_attributes'(X, AXs, VXs),
    '$fd_coreference_attributes'(Y, _, VYs),
    '$fd_fold_live'(AXs, '$fd_difference'(VXs, VYs), Items, []).

'$fd_difference'(VXs, VYs, C, Items0, Items) :-
    (   C = ix(_, _, G),
        (   clpfd:'$fd_binary_form'(G, U, W, [1, -1], _, _)
        ;   '$fd_extremum_pair'(G, U, W)
        ),
        (   clpfd:'$fd_memq'(U, VXs), clpfd:'$fd_memq'(W, VYs)
        ;   clpfd:'$fd_memq'(U, VYs), clpfd:'$fd_memq'(W, VXs)
        )
    ->  Items0 = [C|Items]
    ;   clpfd:'$fd_lex_place_between'(C, VXs, VYs)
    ->  Items0 = [C|Items]
    ;   C = '$global'(_, scalar_product_reif(_, Vs, _, _, _), _, _, _, _),
        '$fd_names_one_of'(Vs, VXs),
        '$fd_names_one_of'(Vs, VYs)
    ->  Items0 = [C|Items]
    ;   Items0 = Items
    ).

% A linear constraint over a coreference of X and one of Y: posted again, it
% reads the two as one variable (A #= 2*D, A + 1 #= D gives A = -2).
'$fd_names_one_of'([V|Vs], Ws) :-
    (   var(V), clpfd:'$fd_memq'(V, Ws) -> true ; '$fd_names_one_of'(Vs, Ws) ).

% The value U of a min or max and one of its arguments W. Posted again
% once the two are coreferences, it is decided there: an argument at an
% offset from the value is never the value, so the value is the other
% argument or there is none (Z #= max(W, -2) with W = Z - 1 is Z = -2).
% The indexical, which takes them apart, would leave Z's domain wide.
'$fd_extremum_pair'(G, U, W) :-
    (   G = 'min(x,y)=z'(A, B, U) ; G = 'max(x,y)=z'(A, B, U) ),
    ( W = A ; W = B ),
    var(W).

% The attributes of Var's coreference list and the variables they stand for
% (each once).
'$fd_coreference_attributes'(Var, As, Vs) :-
    (   '$fd_attribute'(Var, A)
    ->  arg(6, A, CM), get_mutable(Corefs, CM),
        '$fd_coreference_entries'(Corefs, As, Vs0),
        term_variables(Vs0, Vs)
    ;   As = [], Vs = [Var]
    ).

'$fd_coreference_entries'(L, As, Vs) :-
    (   var(L) -> As = [], Vs = []
    ;   L = [_-A|L1],
        arg(2, A, V),
        (   var(V) -> As = [A|As1], Vs = [V|Vs1] ; As = As1, Vs = Vs1 ),
        '$fd_coreference_entries'(L1, As1, Vs1)
    ).

% The attributes that stand for Var: the entries of its coreference list
% whose variable is Var itself.
'$fd_unified_attributes'(Var, As) :-
    (   '$fd_attribute'(Var, A)
    ->  arg(6, A, CM), get_mutable(Corefs, CM),
        '$fd_same_variable'(Corefs, Var, As)
    ;   As = []
    ).

'$fd_same_variable'(L, Var, As) :-
    (   var(L) -> As = []
    ;   L = [_-A|L1],
        arg(2, A, V),
        (   V == Var -> As = [A|As1] ; As = As1 ),
        '$fd_same_variable'(L1, Var, As1)
    ).

% A constraint of Q that names V is an item; one abs(Q) = A adds A; an
% implication through Q a record of Side. A constraint on both variables
% that is one of the items Found on the other (a sum over both) is not
% classed again: the items are taken each once, and the class of a sum
% over many reads every variable of its goals.
'$fd_naming_abs'(V, Q, Side, Found, C, s(Items0, As0, Ts0), s(Items, As, Ts)) :-
    (   '$fd_found_item'(Found, C) -> Items0 = Items
    ;   '$fd_naming_item'(C, V, I) -> Items0 = [I|Items]
    ;   Items0 = Items
    ),
    '$fd_abs_of'(Q, V, C, As0, As),
    '$fd_implication_record'(Q, Side, V, C, Ts0, Ts).

'$fd_found_item'([I|Is], C) :-
    (   I == C -> true
    ;   I = own(C0), C0 == C -> true
    ;   '$fd_found_item'(Is, C)
    ).

% I: the constraint C, which names V, as an item: C as its class makes it
% (below), when the goal that item is posted again with names V.
'$fd_naming_item'(C, V, I) :-
    (   C = '$global'(_, G, _, _, _, Shown), '$fd_arithmetic_goal'(G)
    ->  % '$fd_item_of' and '$fd_item_names' as one, the variables of the
        % shown goal (a sum over many) taken once for both.
        term_variables(Shown, Vs),
        (   '$fd_names_beyond'(G, Vs) -> I = own(C), '$fd_occurs'(V, G)
        ;   I = C, var(V), clpfd:'$fd_memq'(V, Vs)
        )
    ;   I = C,
        '$fd_item_names'(C, V)
    ).

'$fd_item_names'(own('$global'(_, G, _, _, _, _)), V) :- !, '$fd_occurs'(V, G).
'$fd_item_names'(C, V) :- '$fd_constraint_goal'(C, G), '$fd_occurs'(V, G).

% I: the constraint C as an item. An arithmetic propagator made for an
% auxiliary variable of a constraint (one that its own goal names and the
% goal it shows does not: the sum in X #= (Y+Z)^1) shows the whole
% constraint, most of whose variables it does not hold. It is an item,
% own(C), that names only the variables of its own goal, and is posted
% again as that goal: posted again as shown, the constraint would make new
% auxiliaries, to be unified with V again, without end (X #= (Y+Z)^1 #\/ 0
% unifies X with the auxiliary Y+Z). The comparisons found through abs
% (below) are read the same way. Both are classed before the binding,
% after which the shown goal can name every variable of the own one.
'$fd_item_of'(C, I) :-
    (   C = '$global'(_, G, _, _, _, Shown), '$fd_arithmetic_goal'(G), '$fd_names_auxiliary'(G, Shown)
    ->  I = own(C)
    ;   I = C
    ).

% The goal G of an arithmetic propagator names a variable its shown goal
% does not.
'$fd_names_auxiliary'(G, Shown) :-
    term_variables(Shown, Vs),
    '$fd_names_beyond'(G, Vs).

% G names a variable that is not one of Vs (the variables of a term).
'$fd_names_beyond'(G, Vs) :-
    term_variables(Vs-G, Ws),
    length(Vs, N),
    length(Ws, M),
    M > N.

'$fd_arithmetic_goal'(G) :-
    (   G = scalar_product_reif(_, _, _, _, _) -> true
    ;   G = 'x*x=y'(_, _) -> true
    ;   G = 'abs(x)=y'(_, _) -> true
    ;   functor(G, Key, 3), '$fd_operation_key'(Key, _)
    ).

% The library goal of an arithmetic propagator, the terms of a sum over
% the same variable gathered (X - Y + Y is X once X and Y are unified).
'$fd_own_equation'(scalar_product_reif(Cs, Xs, Rel, K, B), Own) :- !,
    '$fd_gathered_terms'(Xs, Cs, Ts),
    (   Ts == [] -> S = 0 ; '$fd_sum_of'(Ts, S) ),
    clpfd:'$fd_rel_goal'(Rel, S, K, G),
    (   B == 1 -> Own = G ; Own = (B #<==> G) ).
'$fd_own_equation'('x*x=y'(X, Y), Y #= X * X) :- !.
'$fd_own_equation'('abs(x)=y'(X, Y), Y #= abs(X)) :- !.
'$fd_own_equation'(G, Z #= E) :-
    G =.. [Key, X, Y, Z],
    '$fd_operation_key'(Key, Op),
    E =.. [Op, X, Y].

'$fd_operation_key'('x*y=z', *).
'$fd_operation_key'('x^y=z', ^).
'$fd_operation_key'('x/y=z', //).
'$fd_operation_key'('x div y=z', div).
'$fd_operation_key'('x mod y=z', mod).
'$fd_operation_key'('x rem y=z', rem).
'$fd_operation_key'('x/\\y=z', /\).
'$fd_operation_key'('x\\/y=z', \/).
'$fd_operation_key'('x\\y=z', xor).

% Ts: X-C for each distinct X of Xs (in order) with the sum C of its
% coefficients, when that is not 0.
'$fd_gathered_terms'([], [], []).
'$fd_gathered_terms'([X|Xs], [C|Cs], Ts) :-
    '$fd_same_terms'(Xs, Cs, X, C, C1, Xs1, Cs1),
    (   C1 =:= 0 -> Ts = Ts1 ; Ts = [X-C1|Ts1] ),
    '$fd_gathered_terms'(Xs1, Cs1, Ts1).

'$fd_same_terms'([], [], _, C, C, [], []).
'$fd_same_terms'([Y|Ys], [D|Ds], X, C0, C, Xs, Cs) :-
    (   Y == X -> C1 is C0 + D, Xs = Xs1, Cs = Cs1
    ;   C1 = C0, Xs = [Y|Xs1], Cs = [D|Cs1]
    ),
    '$fd_same_terms'(Ys, Ds, X, C1, C, Xs1, Cs1).

'$fd_sum_of'([X-C|Ts], S) :-
    '$fd_pairs_keys_values'(Ts, Xs, Cs),
    clpfd:'$fd_sum_term'([C|Cs], [X|Xs], S).

'$fd_pairs_keys_values'([], [], []).
'$fd_pairs_keys_values'([X-C|Ts], [X|Xs], [C|Cs]) :- '$fd_pairs_keys_values'(Ts, Xs, Cs).

% call(Step, C, S0, S) for each live constraint C of the attributes As in
% turn (below), threading the state; a domain variable on As stands for
% every attribute that stands for it ('$fd_unified_attributes'/2). The
% plug-in picks the items of the live suspensions: the suspensions of a
% variable are mostly dead ones (constraints retired or entailed), which
% every walk would meet again.
'$fd_fold_live'(As, Step, S0, S) :-
    '$fd_live_items'(As, Items),
    '$fd_fold_items'(Items, Step, S0, S).

'$fd_fold_items'([], _, S, S).
'$fd_fold_items'([Item|Items], Step, S0, S) :-
    (   '$fd_propagator_of'(Item, C) -> call(domsolve:Step, C, S0, S1) ; S1 = S0 ),
    '$fd_fold_items'(Items, Step, S1, S).

% The propagators and indexicals behind the live suspensions of an
% attribute (or of each attribute that stands for a domain variable), a
% propagator as often as it is suspended there, an indexical as its ix/3
% view (as the residual goals have them).
'$fd_live_constraints'(A, Cs) :-
    '$fd_fold_live'([A], '$fd_listed', Cs, []).

'$fd_listed'(C, [C|Cs], Cs).

'$fd_propagator_of'(Item, C) :-
    (   Item = daemon(P, _, _, _, _, _) -> P = '$global'(_, _, _, _, _, _), C = P
    ;   Item = '$global'(_, _, _, _, _, _) -> C = Item
    ;   Item = '$indexical'(_, _, _, _, _, _, _, _) -> '$fd_indexical_view'(Item, C)
    ;   Item = implication(_, _, _, _) -> C = Item
    ;   Item = watcher(_, _, _, _, Clause) -> C = Clause
    ;   Item = disequation(_, _, _, _), C = Item
    ).

% A posted indexical as ix(Status, B, Goal). Goal is the goal as posted
% for the library's own records, which the solver knows by their names
% (X #= Y + C is 'x=y+c'(X, Y, C)); a user's definition, whatever its name,
% is defined(Goal), which no such name matches.
'$fd_indexical_view'(Ix, ix(Status, B, G)) :-
    Ix = '$indexical'(_, _, _, Status, B, _, _, Goal),
    (   ( Goal == true ; '$fd_library_record'(Ix) ) -> G = Goal ; G = defined(Goal) ).

% What names the constraint's variables (a literal holds its variable's
% attribute, which is not to be searched; the record of a comparison read
% over stand-ins names those of the comparison).
'$fd_constraint_goal'('$global'(_, Goal, _, _, _, Shown), G) :-
    (   Goal = defined_record(G0) -> G = G0 ; G = Shown ).
'$fd_constraint_goal'(ix(_, _, Goal), Goal).
'$fd_constraint_goal'(implication(L1, _, L2, _), [X1, X2]) :- arg(1, L1, X1), arg(1, L2, X2).
'$fd_constraint_goal'(disequation(_, _, Ls, _), Xs) :- clpfd:'$fd_literal_vars'(Ls, Xs).
'$fd_constraint_goal'(clause(_, _, _, _, Ps, Ns), Xs-Ys) :-
    clpfd:'$fd_literal_vars'(Ps, Xs),
    clpfd:'$fd_literal_vars'(Ns, Ys).

% The variable V occurs in T (a goal over many variables is walked in C).
'$fd_occurs'(V, T) :-
    var(V),
    term_variables(T, Vs),
    clpfd:'$fd_memq'(V, Vs).

% After the binding: the goals of the constraints found, each once (those
% that propagation has not made entailed meanwhile), the constraints with
% one of these goals retired on every variable they name; then the
% propagation the unification of two variables left to this step
% (verify_attributes/3 above), and the goals posted, and propagation again.
% The wake-ups of the unified variable's attributes are still queued until
% that first propagation: a posting that binds the variable another way
% first (M #= max(X, X) unifies M with X, whose domain the intersection
% left at one value) would leave them unserved, the reified constraints on
% either variable never told its value.
'$fd_merge_constraints'(Items) :-
    '$fd_merge_constraints'(Items, []).

% Subs: Item-Goal, the comparisons on abs(Y)'s value and X posted again
% with abs(Y) in the value's place (below): each retired, its goal posted.
'$fd_merge_constraints'(Items, Subs) :-
    '$fd_merged_goals'(Items, [], Goals),
    '$fd_retire_found'(Items, [], Shared),
    (   Shared == [] -> true
    ;   term_variables(Shared, Vs),
        '$fd_retire_goals'(Vs, Shared)
    ),
    '$fd_retire_own'(Items),
    '$fd_retire_substituted'(Subs, SubGoals),
    '$fd_propagate',
    '$fd_post_goals'(Goals),
    '$fd_post_goals'(SubGoals),
    '$fd_propagate'.

% The items posted again as their own goals: retired (the others go with
% the live constraints that show their goals).
'$fd_retire_own'([]).
'$fd_retire_own'([I|Is]) :-
    (   I = own(C) -> '$fd_retire'(C) ; true ),
    '$fd_retire_own'(Is).

'$fd_retire_substituted'([], []).
'$fd_retire_substituted'([I-G|Subs], Gs) :-
    (   '$fd_live'(I) -> '$fd_retire'(I), Gs = [G|Gs1] ; Gs = Gs1 ),
    '$fd_retire_substituted'(Subs, Gs1).

% A comparison that names X and the value A of abs(Y) (or Y and abs(X)'s),
% X and Y then unified: posted again with abs(Y) in A's place, where the
% posting reads a summand abs(X) beside X (X - abs(X) is 2*min(X, 0)), as
% it does for the same constraint posted over one variable. So
% B #<==> (X #> abs(Y)), X = Y gives B = 0, and X #> abs(Y), X = Y fails
% at once, where the comparison and abs moved each other's bounds to the
% end of the small integers (with B = 1, one step a round, without end).
% Subs: Item-Goal pairs, found before the two are unified.
'$fd_through_abs'(X, Y, AbsX, AbsY, Subs) :-
    '$fd_abs_comparisons'(AbsY, Y, X, [], Subs1),
    '$fd_abs_comparisons'(AbsX, X, Y, Subs1, Subs).

% As: the values A of the live abs(Q) = A (A neither P nor Q).
'$fd_abs_of'(Q, P, C, As0, As) :-
    (   C = '$global'(_, G, _, Status, _, _), var(Status),
        nonvar(G), G = 'abs(x)=y'(Q1, A), Q1 == Q,
        var(A), A \== P, A \== Q, \+ clpfd:'$fd_memq'(A, As0)
    ->  As = [A|As0]
    ;   As = As0
    ).

'$fd_abs_comparisons'([], _, _, Subs, Subs).
'$fd_abs_comparisons'([A|As], Q, P, Subs0, Subs) :-
    '$fd_fold_live'([A], '$fd_comparison'(A, Q, P), Subs0, Subs1),
    '$fd_abs_comparisons'(As, Q, P, Subs1, Subs).

% Not an abs(P) = A itself, which says what A is: with abs(Q) in A's place
% it would be the tautology abs(Q) #= abs(Q) once P and Q are unified, and
% with abs(Q) = A retired the same way (P and Q swapped), A would lose
% every tie to them (abs(Y) #= X, abs(Y1) #= X1, X1 = X, Y1 = Y left X
% and Y free).
'$fd_comparison'(A, Q, P, C, Subs0, Subs) :-
    (   \+ '$fd_abs_value'(C, A),
        '$fd_item_of'(C, I),
        '$fd_merged_goal'(I, G),
        '$fd_comparison_goal'(G),
        '$fd_occurs'(P, G),
        '$fd_comparison_replaced'(G, A, abs(Q), G1),
        \+ '$fd_listed_goal'(Subs0, G1)
    ->  Subs = [C-G1|Subs0]
    ;   Subs = Subs0
    ).

'$fd_abs_value'('$global'(_, G, _, _, _, _), A) :- nonvar(G), G = 'abs(x)=y'(_, A1), A1 == A.

% A goal met before (an item is met on each attribute of its variables;
% items, which hold attributes, are not compared).
'$fd_listed_goal'([_-G0|Subs], G) :- ( G0 == G -> true ; '$fd_listed_goal'(Subs, G) ).

% An arithmetic comparison, reified on a variable or negated.
'$fd_comparison_goal'(G) :-
    (   G = '#<==>'(B, C), var(B) -> '$fd_comparison_goal'(C)
    ;   G = '#\\'(C) -> '$fd_comparison_goal'(C)
    ;   nonvar(G), functor(G, Op, 2), clpfd:'$fd_relation'(Op, _)
    ).

% The comparison goal G with A replaced by E in its comparison: the 0/1
% variable of a reification stays (A may be it: X #<==> (X #< Y) with
% X = abs(Y) is not abs(Y) #<==> ..., which is no formula).
'$fd_comparison_replaced'(G, A, E, G1) :-
    (   G = '#<==>'(B, C), var(B) -> G1 = '#<==>'(B, C1), '$fd_comparison_replaced'(C, A, E, C1)
    ;   G = '#\\'(C) -> G1 = '#\\'(C1), '$fd_comparison_replaced'(C, A, E, C1)
    ;   '$fd_replaced'(G, A, E, G1)
    ).

% T with each occurrence of the variable A replaced by E.
'$fd_replaced'(T, A, E, T1) :-
    (   var(T) -> ( T == A -> T1 = E ; T1 = T )
    ;   compound(T) -> T =.. [F|Args], '$fd_replaced_list'(Args, A, E, Args1), T1 =.. [F|Args1]
    ;   T1 = T
    ).

'$fd_replaced_list'([], _, _, []).
'$fd_replaced_list'([T|Ts], A, E, [T1|Ts1]) :-
    '$fd_replaced'(T, A, E, T1),
    '$fd_replaced_list'(Ts, A, E, Ts1).

'$fd_merged_goals'([], Goals, Goals).
'$fd_merged_goals'([I|Is], Goals0, Goals) :-
    (   '$fd_merged_goal'(I, G), \+ clpfd:'$fd_memq'(G, Goals0) -> Goals1 = [G|Goals0] ; Goals1 = Goals0 ),
    '$fd_merged_goals'(Is, Goals1, Goals).

% The goal a live constraint is posted again with, as the residual goals
% show it, when it is a constraint of the library (also inside #\ or a
% reification B #<==> C, its truth value open or already decided: a decided
% one still propagates over both variables apart); none for other
% constraints. The record of a comparison read over stand-ins
% (library(clpfd/expressions)) shows no goal: its goal is the comparison.
'$fd_merged_goal'(own(C), G) :- !,
    '$fd_live'(C),
    C = '$global'(_, G0, _, _, _, _),
    '$fd_own_equation'(G0, G).
'$fd_merged_goal'('$global'(_, defined_record(G), _, Status, _, _), G) :- !,
    var(Status).
'$fd_merged_goal'(I, G) :-
    '$fd_live'(I),
    clpfd:'$fd_item_goal'(I, G),
    G \== true,
    '$fd_library_goal'(G).

'$fd_library_goal'(G) :-
    (   G = '#<==>'(B, C), ( var(B) ; integer(B) ) -> '$fd_library_goal'(C)
    ;   G = '#\\'(C) -> '$fd_library_goal'(C)
    ;   callable(G),
        G \= '#<==>'(_, _), G \= '#\\'(_),
        predicate_property(clpfd:G, exported)
    ).

% The items found whose goals are posted again, retired where they were
% found. A clause, an implication or a disequation is the one item of its
% constraint; a propagator or an indexical may have siblings posted for the
% same constraint under the same goal, suspended elsewhere: Shared, the
% goals of these, are searched for on every variable they name (below).
% Searching for every goal so would walk, for each unification, every
% suspension on every variable of each goal: a clause over n variables
% unified one by one has each of them gather one dead watcher per posting,
% and the walks grew as n^3.
'$fd_retire_found'([], Shared, Shared).
'$fd_retire_found'([I|Is], Shared0, Shared) :-
    (   I \= own(_), '$fd_merged_goal'(I, G)
    ->  '$fd_retire'(I),
        (   ( I = '$global'(_, _, _, _, _, _) ; I = ix(_, _, _) ),
            \+ clpfd:'$fd_memq'(G, Shared0)
        ->  Shared1 = [G|Shared0]
        ;   Shared1 = Shared0
        )
    ;   Shared1 = Shared0
    ),
    '$fd_retire_found'(Is, Shared1, Shared).

% Every live constraint on the variables Vs (on each attribute that stands
% for one of them) whose goal is one of Goals: retired. (A constraint met
% again, on another of its variables, is found retired.)
'$fd_retire_goals'(Vs, Goals) :-
    '$fd_fold_live'(Vs, '$fd_retire_item'(Goals), x, _).

'$fd_retire_item'(Goals, I, S, S) :-
    (   '$fd_merged_goal'(I, G),
        clpfd:'$fd_memq'(G, Goals)
    ->  '$fd_retire'(I)
    ;   true
    ).

% A propagator's status is its fourth argument (shared with its daemons),
% an indexical's the first of its ix/3 view (shared by the indexicals of
% its constraint); bound, they are dead. An implication lives while its
% target variable is open; a disequation while the counter of its open
% variables, the mutable in its first argument, is above 0 (one at 0 is
% never queued again).
'$fd_live'('$global'(_, _, _, Status, _, _)) :- var(Status).
'$fd_live'(ix(Status, _, _)) :- var(Status).
'$fd_live'(implication(L, _, _, _)) :- arg(1, L, X), var(X).
'$fd_live'(disequation(M, _, _, _)) :- get_mutable(N, M), N > 0.
'$fd_live'(clause(_, _, _, Status, _, _)) :- var(Status).

'$fd_retire'('$global'(_, _, _, Status, _, _)) :- ( var(Status) -> Status = 1 ; true ).
'$fd_retire'(ix(Status, _, _)) :- ( var(Status) -> Status = 1 ; true ).
'$fd_retire'(implication(_, _, _, _)).
'$fd_retire'(disequation(M, _, _, _)) :- update_mutable(0, M).
'$fd_retire'(clause(_, _, _, Status, _, _)) :- ( var(Status) -> Status = 1 ; true ).

'$fd_post_goals'([]).
'$fd_post_goals'([G|Gs]) :-
    clpfd:G,
    '$fd_post_goals'(Gs).

% The residual goals of a domain variable.
attribute_goals(X, Gs0, Gs) :- clpfd:'$fd_residual_goals'(X, Gs0, Gs).

% copy_term/2 gives a copy of a domain variable these goals, posted on the
% copy: a propagator's record outside the heap cannot be shared by a copy.
% The domains go first, since some constraints want them bounded.
copy_attribute_goals(Gs) :-
    '$fd_domain_goals'(Gs, Domains, Others),
    '$fd_post_goals'(Domains),
    '$fd_post_goals'(Others),
    '$fd_propagate'.

'$fd_domain_goals'([], [], []).
'$fd_domain_goals'([G|Gs], Ds, Os) :-
    (   G = (_ in _) -> Ds = [G|Ds1], Os = Os1 ; Ds = Ds1, Os = [G|Os1] ),
    '$fd_domain_goals'(Gs, Ds1, Os1).

% A bound past the small integers (Code 1 below them, 2 above) while Goal
% propagated, with the flag overflow at error: a failure where the linear
% constraints around Goal have no integer solution (the bounds only crept
% towards the end of the small integers), else the overflow.
overflow_action(Goal, Code) :-
    \+ clpfd:'$fd_relaxation_infeasible'(Goal),
    (   Code =:= 1 -> Which = min_clpfd_integer ; Which = max_clpfd_integer ),
    (   callable(Goal), Goal \== []
    ->  clpfd:'$fd_shown_goal'(Goal, Shown), Context = clpfd:Shown
    ;   Context = 0
    ),
    prolog:'$error'(representation_error(Which), Context, 0).
