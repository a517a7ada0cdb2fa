% Arithmetic: is/2 and the comparisons, compiled and called through
% call/N, with expressions built at run time; between/3, succ/2, plus/3.

t(is_compiled, X, X is 1 + 2 * 3).
t(is_meta, X, call(is, X, 7 - 2)).
x(is_runtime_expression, X, (E = 2 ** 3 + max(4, 9) // 2, X is E), [12.0]).
t(is_runtime_nested, X, (E = -(abs(-3) * float(2)), X is E)).
t(is_bigint, X, (E = 2 ^ 100, X is E)).
t(is_float_int_mix, X, (E = 1 + 0.5, X is E)).
t(is_pi, yes, (X is pi, X > 3.14, X < 3.15)).
t(is_unbound, x, _ is _ + 1).
t(is_unbound_meta, x, call(is, _, _)).
t(is_not_evaluable_atom, x, _ is foo + 1).
t(is_not_evaluable_compound, x, _ is foo(1)).
t(is_not_evaluable_runtime, x, (E = 1 + bar(2, 3), _ is E)).
t(is_zero_divisor, x, _ is 1 // 0).
t(is_zero_divisor_runtime, x, (E = 1 // 0, _ is E)).
t(is_int_division, X, X is 7 // -2).
t(is_mod, X, X is -7 mod 2).
t(is_rem, X, X is -7 rem 2).
t(is_shift, X, X is 1 << 70).
x(is_atom_string, x, _ is "ab", error(type_error(evaluable, '.'/2))).
t(is_undefined, x, _ is sqrt(-1.0)).
t(is_float_overflow, x, _ is 1.0e308 * 10).
% An overflow names the goal evaluated, with its operands.
x(overflow_expression, E, (member(G, [_ is 1.0e308 * 10, _ is exp(1000), _ is 1.0e308 + 1.0e308 - 1, 1.0e308 * 2 > 1]),
                           catch(G, error(evaluation_error(float_overflow), evaluation_error(prolog:E, _, _)), true)),
  [_ is 1.0e308 * 10, _ is exp(1000), _ is 1.0e308 + 1.0e308 - 1, 1.0e308 * 2 > _]).
% In compiled code, the expression the function failed on.
x(overflow_in_a_clause, E, catch(float_double(1.0e308, _), error(evaluation_error(float_overflow), evaluation_error(prolog:E, _, _)), true),
  [1.0e308 * 2]).

float_double(X, Y) :- Y is X * 2.
% A variable met first as the operand loaded second (in a temporary, a
% permanent or no register): the clause loads, and evaluating raises.
x(fresh_second_operand, R,
  (member(G, [fresh_added(1, _), fresh_swapped(1, _), fresh_compared(1), fresh_kept(1, _)]),
   catch(G, error(R, _), true)),
  [instantiation_error, instantiation_error, instantiation_error, instantiation_error]).

fresh_added(X, Y) :- Y is X + _.
fresh_swapped(X, Y) :- Y is _ + X * 2.
fresh_compared(X) :- X < _.
fresh_kept(X, Y) :- Y is X + V, fresh_seen(V).
fresh_seen(_).
% An atom that is no evaluable constant, loaded second after a compound
% operand: the clause loads, and evaluating raises its type error.
x(atom_second_operand, R,
  (member(G, [atom_added(1, _), atom_swapped(1, _), atom_compared(1), atom_kept(1, _)]),
   catch(G, error(R, _), true)),
  [type_error(evaluable, a/0), type_error(evaluable, []/0), type_error(evaluable, foo/0),
   type_error(evaluable, a/0)]).

atom_added(X, Y) :- Y is (X + 1) + a.
atom_swapped(X, Y) :- Y is [] + X * 2.
atom_compared(X) :- foo < X // 9.
atom_kept(X, Y) :- fresh_seen(X), Y is a + (X + 1), fresh_seen(Y).
t(is_integer_overflow_free, X, X is 9223372036854775807 + 1).
t(is_check, yes, 3 is 1 + 2).
t(is_check_fails, yes, \+ 3 is 1 + 1).
t(is_check_float, yes, \+ 3 is 1.5 + 1.5).

t(compare_lt, yes, 1 < 2).
t(compare_mixed, yes, 1 =:= 1.0).
t(compare_ne, yes, 1 =\= 2).
t(compare_meta, yes, call(>=, 2, 2)).
t(compare_runtime, yes, (A = 3 * 2, B = 2 + 4, A =:= B)).
t(compare_unbound, x, _ < 1).
t(compare_not_evaluable, x, a < 1).
x(compare_not_evaluable_meta, x, call(=<, 1, f(a)), error(type_error(evaluable, f/1))).

t(between, L, findall(X, between(1, 3, X), L)).
t(between_check, yes, between(1, 3, 2)).
t(between_out, yes, \+ between(1, 3, 4)).
t(between_empty, L, findall(X, between(3, 1, X), L)).
t(between_inf, L, findall(X, (between(1, inf, X), (X >= 3, ! ; true)), L)).
t(between_unbound, x, between(_, 3, _)).
t(between_not_integer, x, between(1, a, _)).
t(between_bad_x, x, between(1, 3, a)).
t(between_big, L, findall(X, between(100000000000000000000, 100000000000000000001, X), L)).
t(between_last_deterministic, yes, (between(1, 2, X), X == 2, !)).

t(succ_up, Y, succ(3, Y)).
t(succ_down, X, succ(X, 4)).
t(succ_zero, x, succ(_, 0)).
t(succ_check, yes, succ(1, 2)).
t(succ_both_unbound, x, succ(_, _)).
t(succ_negative, x, succ(-1, _)).
t(succ_not_integer, x, succ(a, _)).
t(succ_not_integer_2, x, succ(_, a)).
t(plus, Z, plus(1, 2, Z)).
t(plus_y, Y, plus(1, Y, 5)).
t(plus_x, X, plus(X, -2, 5)).
t(plus_check, yes, plus(2, 3, 5)).
t(plus_check_fails, yes, \+ plus(2, 3, 6)).
t(plus_unbound, x, plus(1, _, _)).
t(plus_unbound_x, x, plus(_, _, 3)).
t(plus_not_integer, x, plus(a, 1, _)).
t(plus_float, x, plus(1, 2.0, _)).
t(plus_not_integer_3, x, plus(1, 2, a)).
t(plus_big, Z, plus(9223372036854775807, 1, Z)).

% The whole error term of an evaluation that fails, for each kind of error
% and each place the operand is met: compiled, through call/N, built at run
% time, in a register or a frame slot, one of two operands; the goal is read
% back from the code, with the argument that holds the operand.
x(error_terms, E, (member(G0, [_ is foo + 1, _ is 1 + foo, _ is foo, _ is foo(1), _ is _ + 1, _ is 1 + _, _ is _,
    _ is "ab", _ is 1 + [], a < 1, 1 =:= f(a), _ < 1,
    (T = 1 + bar(2, 3), _ is T), (T = 1 // 0, _ is T), (T = sqrt(-1.0), _ is T),
    (T = 1.0e308 * 10, _ is T), (T = 1.0 mod 2, _ is T), (T = 2 + (a + 1), _ is T),
    (T = 1 + _, _ is T), (T = max(1, f(x)), _ is T), (T = foo, _ is T + 1),
    (T = foo, _ is T * 2 + 3), (T = a, U = b, _ is T + U), (T = 1 << 1.0, _ is T),
    (T = 1/0, S = 1 + T, S > 2),
    call(is, _, foo + 1), call(=<, 1, f(a)), call(<, _, 1),
    err_added(1, _), err_swapped(1, _), err_compared(1), err_kept(1, _),
    err_reg(foo, _), err_reg(_, _), err_reg(1 // 0, _), err_reg(g(1), _),
    err_two(a, b, _), err_two(1, b, _), err_cmp(a, 1), err_cmp(1, a), err_cmp(1/0, 1),
    err_last(2, a), err_max(a, _), err_neg(foo, _), err_neg(1/0, _)]),
                   copy_term(G0, G), catch(G, E, true)),
  [error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo+1),2,evaluable,foo/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is 1+foo),2,evaluable,foo/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo),2,evaluable,foo/0)),
   error(type_error(evaluable,foo/1),type_error(prolog:(_ is foo(1)),2,evaluable,foo/1)),
   error(instantiation_error,instantiation_error(prolog:(_ is _+1),2)),
   error(instantiation_error,instantiation_error(prolog:(_ is 1+_),2)),
   error(instantiation_error,instantiation_error(prolog:(_ is _),2)),
   error(type_error(evaluable,'.'/2),type_error(prolog:(_ is [97,98]),2,evaluable,'.'/2)),
   error(type_error(evaluable,[]/0),type_error(prolog:(_ is 1+[]),2,evaluable,[]/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(a<_),1,evaluable,a/0)),
   error(type_error(evaluable,f/1),type_error(prolog:(_=:=f(a)),2,evaluable,f/1)),
   error(instantiation_error,instantiation_error(prolog:(_<_),1)),
   error(type_error(evaluable,bar/2),type_error(prolog:(_ is 1+bar(2,3)),2,evaluable,bar/2)),
   error(evaluation_error(zero_divisor),evaluation_error(prolog:(_ is 1//0),2,zero_divisor)),
   error(evaluation_error(undefined),evaluation_error(prolog:(_ is sqrt(-1.0)),2,undefined)),
   error(evaluation_error(float_overflow),evaluation_error(prolog:(_ is 1.0E+308*10),2,float_overflow)),
   error(type_error(integer,1.0),type_error(prolog:(_ is 1.0 mod 2),2,integer,1.0)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is 2+(a+1)),2,evaluable,a/0)),
   error(instantiation_error,instantiation_error(prolog:(_ is 1+_),2)),
   error(type_error(evaluable,f/1),type_error(prolog:(_ is max(1,f(x))),2,evaluable,f/1)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo+1),2,evaluable,foo/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo*2+3),2,evaluable,foo/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is a+b),2,evaluable,a/0)),
   error(type_error(integer,1.0),type_error(prolog:(_ is 1<<1.0),2,integer,1.0)),
   error(evaluation_error(zero_divisor),evaluation_error(prolog:(1+1/0>_),1,zero_divisor)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo+1),2,evaluable,foo/0)),
   error(type_error(evaluable,f/1),type_error(prolog:(_=<f(a)),2,evaluable,f/1)),
   error(instantiation_error,instantiation_error(prolog:(_<_),1)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is _+1+a),2,evaluable,a/0)),
   error(type_error(evaluable,[]/0),type_error(prolog:(_ is []+_*2),2,evaluable,[]/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(foo<_//9),1,evaluable,foo/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is a+(_+1)),2,evaluable,a/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is foo+1),2,evaluable,foo/0)),
   error(instantiation_error,instantiation_error(prolog:(_ is _+1),2)),
   error(evaluation_error(zero_divisor),evaluation_error(prolog:(_ is 1//0+1),2,zero_divisor)),
   error(type_error(evaluable,g/1),type_error(prolog:(_ is g(1)+1),2,evaluable,g/1)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is a*_),2,evaluable,a/0)),
   error(type_error(evaluable,b/0),type_error(prolog:(_ is _*b),2,evaluable,b/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(a>=_+1),1,evaluable,a/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(_>=a+1),2,evaluable,a/0)),
   error(evaluation_error(zero_divisor),evaluation_error(prolog:(1/0>=_+1),1,zero_divisor)),
   error(type_error(evaluable,a/0),type_error(prolog:(_>a),2,evaluable,a/0)),
   error(type_error(evaluable,a/0),type_error(prolog:(_ is max(a,3)-1),2,evaluable,a/0)),
   error(type_error(evaluable,foo/0),type_error(prolog:(_ is -foo),2,evaluable,foo/0)),
   error(evaluation_error(zero_divisor),evaluation_error(prolog:(_ is - (1/0)),2,zero_divisor))]).

err_added(X, Y) :- Y is (X + 1) + a.
err_swapped(X, Y) :- Y is [] + X * 2.
err_compared(X) :- foo < X // 9.
err_kept(X, Y) :- err_seen(X), Y is a + (X + 1), err_seen(Y).
err_seen(_).
err_reg(X, Y) :- Y is X + 1.
err_two(X, Y, Z) :- Z is X * Y.
err_cmp(X, Y) :- X >= Y + 1.
err_last(X, Y) :- Z is X + 1, Z > Y.
err_max(X, Y) :- Y is max(X, 3) - 1.
err_neg(X, Y) :- Y is -X.

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).
