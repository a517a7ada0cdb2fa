% Error terms: error(Formal, Context), Context the class of the formal term
% carrying the goal and the argument at fault, then the formal term's
% details; for errors the engine raises as for those the library raises.

x(library_type_error, C, catch(functor(_, foo, a), error(_, C), true),
  [type_error(prolog:functor(_, foo, a), 3, integer, a)]).
x(library_instantiation_error, C, catch(arg(_, f(a), _), error(_, C), true),
  [instantiation_error(prolog:arg(_, f(a), _), 1)]).
x(library_domain_error, C, catch(length(_, -1), error(_, C), true),
  [domain_error(prolog:length(_, -1), 2, not_less_than_zero, -1)]).
x(existence_error, C, catch(no_pred_here(1), error(_, C), true),
  [existence_error(user:no_pred_here(1), 0, procedure, no_pred_here/1)]).
x(call_error, C, catch(call(1), error(_, C), true),
  [type_error(prolog:call(1), 1, callable, 1)]).
% A cyclic list of predicate indicators is none (spy/1 and nospy/1 walked it
% without end).
x(spy_cyclic_list, P-F, ( ( P = spy ; P = nospy ), L = [a|L], G =.. [P, L],
                          catch(G, error(F0, _), true), functor(F0, F, _) ),
  [spy-type_error, nospy-type_error]).
x(meta_call_error, C, catch(call((fail, 1)), error(_, C), true),
  [type_error(prolog:call((fail, 1)), 1, callable, (fail, 1))]).
% Arithmetic errors name the user's arithmetic goal (here is/2 and the
% comparisons called), the argument holding the expression; in compiled
% code the operands in registers are unknown, but for the one at fault.
x(evaluation_of_an_atom, C, catch(_ is foo + 1, error(_, C), true),
  [type_error(prolog:(_ is foo + 1), 2, evaluable, foo/0)]).
x(engine_zero_divisor, F-C, catch(_ is 1 // 0, error(F, C), true),
  [evaluation_error(zero_divisor)-evaluation_error(prolog:(_ is 1 // 0), 2, zero_divisor)]).
x(arithmetic_goals, Cs, findall(C, ( one_of(G, [1 < foo, bar + 1 =:= 2, 1 / 0 > 1, _ is 1 + _, 2 >= a * 2]),
                                     catch(G, error(_, C), true) ), Cs),
  [[type_error(prolog:(_ < foo), 2, evaluable, foo/0), type_error(prolog:(bar + 1 =:= _), 1, evaluable, bar/0),
    evaluation_error(prolog:(1 / 0 > _), 1, zero_divisor), instantiation_error(prolog:(_ is 1 + _), 2),
    type_error(prolog:(_ >= a * 2), 2, evaluable, a/0)]]).
x(arithmetic_in_clauses, Cs, findall(C, ( one_of(G, [arith_store(foo, _), arith_compare(1, bar), arith_divide(7, 0)]),
                                          catch(G, error(_, C), true) ), Cs),
  [[type_error(prolog:(_ is foo * 2 + 1), 2, evaluable, foo/0), type_error(prolog:(_ < bar), 2, evaluable, bar/0),
    evaluation_error(prolog:(7 mod 0), 0, zero_divisor)]]).

arith_store(X, Y) :- Y is X * 2 + 1.
arith_compare(X, Y) :- X * 3 > 0, X < Y.
arith_divide(X, Y) :- Z is X mod Y, Z > 0.

one_of(X, [Y|Ys]) :- ( X = Y ; one_of(X, Ys) ).

% The stacks passed their limit: a memory error whose context names the
% user's predicate that was running (none when native code hides its
% frames).
x(stack_limit_context, Named,
  ( prolog:'$stack_limit'(Old, 16777216),
    catch(deep(0), error(resource_error(memory), resource_error(G, 0, memory)), true),
    prolog:'$stack_limit'(_, Old),
    (   nonvar(G), G = user:deep(_) -> Named = yes
    ;   G == 0, current_prolog_flag(native_code, all) -> Named = yes
    ;   Named = G
    ) ),
  [yes]).

deep(N) :- N1 is N + 1, deep(N1), atom(N).
x(engine_not_variable, E, catch(prolog:'$get_cva'(a, _, _), E, true),
  [error(uninstantiation_error(a), uninstantiation_error(prolog:'$get_cva'(a, _, _), 1, a))]).
x(engine_undefined, F, catch(_ is log(0.0), error(F, _), true), [evaluation_error(undefined)]).
x(permission_error, C, catch(assertz(atom(a)), error(_, C), true),
  [permission_error(prolog:assertz(atom(a)), 1, modify, static_procedure, atom/1)]).
x(thrown_term_unchanged, B, catch(throw(my_ball(1)), B, true), [my_ball(1)]).
