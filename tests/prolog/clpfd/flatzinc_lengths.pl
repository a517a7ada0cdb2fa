% library(flatzinc)'s counts of a constraint's arguments and of array
% elements: a count that fits passes, any other (a shorter or longer list, a
% partial, cyclic or non-list value, a reversed index range) is the error
% naming the line, and nothing is bound on the way.

:- use_module(library(flatzinc)).

% A constraint item of line 3 read against an empty name table; St the state
% after it.
constraint(Call, St) :-
    flatzinc:fzn_names_new(T),
    flatzinc:fzn_constraint(Call, 3, T, posted([]), St).

array(Lo, Hi, V) :- flatzinc:fzn_array_length(Lo, Hi, V, a, 4).

case(arguments_fit, St, constraint(int_le(1, 2), St), [posted([])]).
case(arguments_more, St, constraint(int_le(1, 2, 3), St),
     ball(fzn('line 3: constraint int_le takes 2 arguments, not 3'))).
case(arguments_fewer, St, constraint(int_lin_le([[1, 2]], [[3, 4]]), St),
     ball(fzn('line 3: constraint int_lin_le takes 3 arguments, not 2'))).
case(arguments_none_known, St, constraint(int_nosuch(1), St), ball(fzn('line 3: constraint int_nosuch/1 is not supported'))).
case(linear_fit, St, constraint(int_lin_le([[1, 2]], [[3, 4]], 11), St), [posted([])]).
case(linear_fails, St, constraint(int_lin_le([[1, 2]], [[3, 4]], 10), St), [unsat]).
case(linear_fewer_variables, St, constraint(int_lin_le([[1, 2]], [[3]], 10), St),
     ball(fzn('line 3: constraint int_lin_le: the coefficients and the variables differ in number'))).
case(linear_more_variables, St, constraint(int_lin_eq([[1]], [[3, 4]], 3), St),
     ball(fzn('line 3: constraint int_lin_eq: the coefficients and the variables differ in number'))).
case(linear_empty, St, constraint(int_lin_eq([[]], [[]], 0), St), [posted([])]).

case(array_fits, x, array(1, 3, [a, b, c]), [x]).
case(array_empty_range, x, array(1, 0, []), [x]).
case(array_from_zero, x, array(0, 1, [a, b]), [x]).
case(array_shorter, x, array(1, 3, [a, b]), ball(fzn('line 4: the value of a does not have the length of 1..3'))).
case(array_longer, x, array(1, 3, [a, b, c, d]), ball(fzn('line 4: the value of a does not have the length of 1..3'))).
case(array_reversed_range, x, array(2, 0, []), ball(fzn('line 4: the value of a does not have the length of 2..0'))).
case(array_not_a_list, x, array(1, 1, a), ball(fzn('line 4: the value of a does not have the length of 1..1'))).
case(array_partial, T, array(1, 2, [a, b|T]), ball(fzn('line 4: the value of a does not have the length of 1..2'))).
case(array_cyclic, x, ( L = [a|L], array(1, 3, L) ), ball(fzn('line 4: the value of a does not have the length of 1..3'))).

case(same_length, x, flatzinc:fzn_same_length([a, b], [c, d]), [x]).
case(same_length_empty, x, flatzinc:fzn_same_length([], []), [x]).
case(same_length_differ, x, flatzinc:fzn_same_length([a, b], [c]), []).
case(same_length_cyclic, x, ( L = [a|L], catch(flatzinc:fzn_same_length(L, [b]), error(type_error(list, _), _), true) ), [x]).
case(same_length_partial, T, once(flatzinc:fzn_same_length([a|T], [b, c])), [[_]]).
