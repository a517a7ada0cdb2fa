% Terms: unification and comparison, type tests, taking terms apart and
% building them, copying.
%
% The compiler puts unification, the comparisons, the type tests,
% functor/3, arg/3, =../2 and compare/3 in line; the clauses here serve
% calls through call/N. The inline code of functor/3, arg/3, =../2 and
% compare/3 hands every case it does not handle to the Prolog definition
% (the engine's fall-backs): arguments of the wrong type, cases that raise
% errors, '$mutable'/2 and '$array1d'/2 terms. So each definition below
% handles those cases without calling itself in line for them.

:- module(prolog, [
    (=)/2, (\=)/2, (==)/2, (\==)/2, (@<)/2, (@>)/2, (@=<)/2, (@>=)/2, compare/3,
    var/1, nonvar/1, atom/1, number/1, integer/1, float/1, atomic/1, compound/1,
    callable/1, ground/1, is_list/1,
    functor/3, arg/3, (=..)/2, copy_term/2, copy_term/3, term_variables/2, subsumes_term/2,
    unify_with_occurs_check/2, acyclic_term/1, numbervars/3
]).

X = X.
X \= Y :- \+ X = Y.
X == Y :- X == Y.
X \== Y :- X \== Y.
X @< Y :- X @< Y.
X @> Y :- X @> Y.
X @=< Y :- X @=< Y.
X @>= Y :- X @>= Y.

var(X) :- var(X).
nonvar(X) :- nonvar(X).
atom(X) :- atom(X).
number(X) :- number(X).
integer(X) :- integer(X).
float(X) :- float(X).
atomic(X) :- atomic(X).
compound(X) :- compound(X).
callable(X) :- callable(X).
ground(X) :- ground(X).

is_list(L) :- '$list_skip'(L, N, T), N >= 0, T == [].

% compare/3: the inline code computes the order and hands an order
% argument that is none of <, = and > to '$compare'/4 with it.
compare(Order, X, Y) :- compare(Order, X, Y).

'$compare'(Order, X, Y, _) :-
    Ctx = prolog:compare(Order, X, Y),
    (   var(Order) -> compare(Order, X, Y)
    ;   atom(Order) -> '$domain_error'(order, Order, Ctx, 1)
    ;   '$type_error'(atom, Order, Ctx, 1)
    ).

% functor/3. Bound terms never reach the definition; an unbound term with
% a name and arity the inline code does not build does.
functor(T, N, A) :-
    (   nonvar(T) -> functor(T, N, A)
    ;   '$functor_build'(T, N, A, prolog:functor(T, N, A))
    ).

'$functor_build'(T, N, A, Ctx) :-
    (   var(N) -> '$instantiation_error'(Ctx, 2)
    ;   var(A) -> '$instantiation_error'(Ctx, 3)
    ;   compound(N) -> '$type_error'(atomic, N, Ctx, 2)
    ;   \+ integer(A) -> '$type_error'(integer, A, Ctx, 3)
    ;   A < 0 -> '$domain_error'(not_less_than_zero, A, Ctx, 3)
    ;   A > 255 -> '$error'(representation_error(max_arity), Ctx, 3)
    ;   A =:= 0 -> T = N
    ;   \+ atom(N) -> '$type_error'(atom, N, Ctx, 2)
    ;   '$special_skeleton'(N, A, S) -> T = S
    ;   functor(T, N, A)
    ).

% The structures the engine never builds in line: written out here.
'$special_skeleton'('$mutable', 2, '$mutable'(_, _)).
'$special_skeleton'('$array1d', 2, '$array1d'(_, _)).

% arg/3 reaches the definition for any N but a non-negative small integer
% and any term but a compound one.
arg(N, T, A) :-
    Ctx = prolog:arg(N, T, A),
    (   var(N) -> '$instantiation_error'(Ctx, 1)
    ;   \+ integer(N) -> '$type_error'(integer, N, Ctx, 1)
    ;   var(T) -> '$instantiation_error'(Ctx, 2)
    ;   \+ compound(T) -> '$type_error'(compound, T, Ctx, 2)
    ;   N < 0 -> '$domain_error'(not_less_than_zero, N, Ctx, 1)
    ;   N =< 255 -> arg(N, T, A)
    ;   fail
    ).

% T =.. L reaches the definition when L is neither a list nor a partial
% list, or, with T unbound, when L is not a proper list of at most 256
% elements with an atomic head, or names one of the special structures.
T =.. L :-
    Ctx = prolog:(T =.. L),
    (   nonvar(T) -> '$must_be_partial_list'(L, Ctx, 2), T =.. L
    ;   '$univ_build'(T, L, Ctx)
    ).

'$univ_build'(T, L, Ctx) :-
    '$list_skip'(L, N, Tail),
    (   var(Tail) -> '$instantiation_error'(Ctx, 2)
    ;   Tail \== [] -> '$type_error'(list, L, Ctx, 2)
    ;   N < 0 -> '$type_error'(list, L, Ctx, 2)
    ;   L = [] -> '$domain_error'(non_empty_list, [], Ctx, 2)
    ;   true
    ),
    L = [F|Args],
    Arity is N - 1,
    (   var(F) -> '$instantiation_error'(Ctx, 2)
    ;   Arity =:= 0 -> ( atomic(F) -> T = F ; '$type_error'(atomic, F, Ctx, 2) )
    ;   \+ atom(F) -> '$type_error'(atom, F, Ctx, 2)
    ;   Arity > 255 -> '$error'(representation_error(max_arity), Ctx, 2)
    ;   '$functor_build'(T, F, Arity, Ctx),
        '$unify_args'(Args, 1, T)
    ).

'$unify_args'([], _, _).
'$unify_args'([A|As], I, T) :-
    arg(I, T, A),
    I1 is I + 1,
    '$unify_args'(As, I1, T).

% copy_term/2: attributed variables are copied with their attributes and
% suspended goals. An attribute module whose attribute cannot be copied as a
% term defines copy_attribute_goals(Goals): the copy is given its residual
% goals (attribute_goals//1, with those of the attributed variables they
% name) through it, in place of its attribute. The constraint solver is
% such a module: a propagator keeps records outside the heap, which a copy
% of the term would share with the original. The attributed variables
% copied are those of Term and, in turn, those that their residual goals,
% attributes and suspended goals name: a goal suspended on a variable that
% only a constraint names is copied with it.
copy_term(Term, Copy) :-
    '$term_attributed_variables_dfs'(Term, AttVars0),
    (   AttVars0 == []
    ->  '$copy_term'(Term, Copy)
    ;   '$get_all_attribute_modules'(All),
        '$copied_by_goals'(All, ByGoals),
        '$copy_closure'(AttVars0, All, ByGoals, AttVars, Attributes, Tagged0),
        (   ByGoals == [] -> Tagged = [] ; '$goals_of_modules'(Tagged0, ByGoals, Tagged) ),
        '$copy_term'(Term-AttVars-Attributes-Tagged, Copy0-CopyVars-CopyAttributes-CopyTagged),
        '$put_attributes_of'(CopyVars, CopyAttributes),
        '$post_copied_goals'(ByGoals, CopyTagged),
        Copy = Copy0
    ).

% The attributed variables reached from Vars0 through residual goals,
% attributes kept and suspended goals, with their attributes and the
% residual goals (M-Goal).
'$copy_closure'(Vars0, All, ByGoals, Vars, Attributes, Tagged) :-
    '$module_goals'(Vars0, Tagged1),
    '$term_attributed_variables_dfs'(Vars0-Tagged1, Vars1),
    '$attributes_of'(Vars1, All, ByGoals, Attributes1),
    '$term_attributed_variables_dfs'(Vars1-Attributes1, Vars2),
    (   '$same_length'(Vars1, Vars2)
    ->  Vars = Vars1, Attributes = Attributes1, Tagged = Tagged1
    ;   '$copy_closure'(Vars2, All, ByGoals, Vars, Attributes, Tagged)
    ).

'$same_length'([], []).
'$same_length'([_|Xs], [_|Ys]) :- '$same_length'(Xs, Ys).

'$copied_by_goals'([], []).
'$copied_by_goals'([M|Ms], ByGoals) :-
    (   '$predicate_property'(copy_attribute_goals(_), _, _, M, M)
    ->  ByGoals = [M|ByGoals1]
    ;   ByGoals = ByGoals1
    ),
    '$copied_by_goals'(Ms, ByGoals1).

'$goals_of_modules'([], _, []).
'$goals_of_modules'([M-G|Gs], Ms, Tagged) :-
    (   '$memberchk_eq'(M, Ms) -> Tagged = [M-G|Tagged1] ; Tagged = Tagged1 ),
    '$goals_of_modules'(Gs, Ms, Tagged1).

'$memberchk_eq'(X, [Y|Ys]) :- ( X == Y -> true ; '$memberchk_eq'(X, Ys) ).

% Each variable's attribute vector, with the slots of the modules copied by
% goals left empty ([] when no slot is left), and its suspended goals.
'$attributes_of'([], _, _, []).
'$attributes_of'([V|Vs], All, ByGoals, [A-G|As]) :-
    '$get_cva'(V, A0, G),
    (   ByGoals == [] -> A = A0
    ;   '$kept_attributes'(A0, All, ByGoals, A)
    ),
    '$attributes_of'(Vs, All, ByGoals, As).

'$kept_attributes'(A0, All, ByGoals, A) :-
    (   A0 == [] -> A = []
    ;   A0 =.. [F|Slots0],
        '$kept_slots'(Slots0, All, ByGoals, Slots, Kept),
        (   Kept == true -> A =.. [F|Slots] ; A = [] )
    ).

'$kept_slots'([], _, _, [], _).
'$kept_slots'([S0|Ss0], Ms, ByGoals, [S|Ss], Kept) :-
    (   Ms = [M|Ms1] -> true ; M = [], Ms1 = [] ),
    (   var(S0) -> true
    ;   '$memberchk_eq'(M, ByGoals) -> true
    ;   S = S0, Kept = true
    ),
    '$kept_slots'(Ss0, Ms1, ByGoals, Ss, Kept).

'$put_attributes_of'([], []).
'$put_attributes_of'([V|Vs], [A-G|As]) :-
    '$put_cva'(V, A, G),
    '$put_attributes_of'(Vs, As).

'$post_copied_goals'([], _).
'$post_copied_goals'([M|Ms], Tagged) :-
    '$goals_of_module'(Tagged, M, Goals),
    (   Goals == [] -> true ; M:copy_attribute_goals(Goals) ),
    '$post_copied_goals'(Ms, Tagged).

'$goals_of_module'([], _, []).
'$goals_of_module'([M1-G|Gs], M, Goals) :-
    (   M1 == M -> Goals = [G|Goals1] ; Goals = Goals1 ),
    '$goals_of_module'(Gs, M, Goals1).

% copy_term/3: Copy is a copy of Term without attributes and suspended
% goals, Goals the goals that stand for them in Copy's variables (each
% attribute module's attribute_goals//1, and the goals suspended).
copy_term(Term, Copy, Goals) :-
    '$term_attributed_variables_dfs'(Term, AttVars),
    '$residual_closure'(AttVars, Goals0),
    '$copy_term'(Term-Goals0, Copy-Goals).

% The goals that stand for the attributed variables Vars0 and for those
% their goals name, in turn: a goal suspended on a variable that only a
% constraint names is among them.
'$residual_closure'(Vars0, Goals) :-
    '$attribute_goals'(Vars0, AttributeGoals),
    '$term_attributed_variables_dfs'(Vars0-AttributeGoals, Vars1),
    '$tl_residuals'(Vars1, [], Suspended0),
    '$tl_reverse'(Suspended0, [], Suspended),
    '$term_attributed_variables_dfs'(Vars1-Suspended, Vars2),
    (   '$same_length'(Vars1, Vars2)
    ->  append(AttributeGoals, Suspended, Goals)
    ;   '$residual_closure'(Vars2, Goals)
    ).

term_variables(Term, Vars) :-
    '$must_be_partial_list'(Vars, prolog:term_variables(Term, Vars), 2),
    '$term_variables_dfs'(Term, Found),
    Vars = Found.

subsumes_term(General, Specific) :- '$subsumes_chk'(General, Specific).

unify_with_occurs_check(X, Y) :- '$unify_with_occurs_check'(X, Y).

% numbervars(Term, Start, End): the variables of Term, in the order
% term_variables/2 finds them, bound to '$VAR'(Start), '$VAR'(Start+1), ...;
% End is the next number.
numbervars(T, S, E) :-
    Ctx = prolog:numbervars(T, S, E),
    '$must_be_integer'(S, Ctx, 2),
    '$may_be_integer'(E, Ctx, 3),
    '$term_variables_dfs'(T, Vs),
    '$number_vars'(Vs, S, E0),
    E = E0.

'$number_vars'([], N, N).
'$number_vars'(['$VAR'(N0)|Vs], N0, N) :- N1 is N0 + 1, '$number_vars'(Vs, N1, N).

acyclic_term(T) :- '$acyclic'(T).
