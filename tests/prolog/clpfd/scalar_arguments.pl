% scalar_product/4's arguments, run after harness.pl.

% scalar_product/4's arguments: each check names the argument at fault in
% the order the arguments come, and integers among the variables are
% folded into the constant.
case(scalar_coefficients_partial, x, scalar_product([1|_], [_], #=, 3), error(instantiation_error)).
case(scalar_coefficients_not_list, x, scalar_product(foo, [_], #=, 3), error(type_error(list, foo))).
case(scalar_coefficient_unbound, x, scalar_product([1, _], [_, _], #=, 3), error(instantiation_error)).
case(scalar_coefficient_bad, x, scalar_product([1, a], [_, _], #=, 3), error(type_error(integer, a))).
case(scalar_coefficient_before_variable, x, scalar_product([a], [b], #=, 3), error(type_error(integer, a))).
case(scalar_variables_partial, x, scalar_product([1, 2], [_|_], #=, 3), error(instantiation_error)).
case(scalar_variables_not_list, x, scalar_product([1], foo, #=, 3), error(type_error(list, foo))).
case(scalar_variable_bad, x, scalar_product([1, 2], [_, b], #=, 3), error(type_error(integer, b))).
case(scalar_variable_past_small, x, scalar_product([1], [1152921504606846976], #=, 3),
     error(representation_error(max_clpfd_integer))).
case(scalar_variable_past_small_times_zero, x, scalar_product([0], [1152921504606846976], #=, 0),
     error(representation_error(max_clpfd_integer))).
case(scalar_variables_longer, x, scalar_product([1], [_, _], #=, 3), error(domain_error(same_length, [1]-[_, _]))).
case(scalar_relation_unbound, x, scalar_product([1], [_], _, 3), error(instantiation_error)).
case(scalar_integers_folded, X-Y, ( [X, Y] ins 0..5, scalar_product([2, 3, -1], [X, 4, Y], #=, 10), label([X, Y]) ),
     [0-2, 1-4]).
case(scalar_large_coefficient_folded, X, scalar_product([1152921504606846975, 1], [2, X], #=, 2305843009213693951), [1]).
case(scalar_value_expression, X-Z, ( [X, Z] ins 0..3, scalar_product([1, 1], [X, X], #=, Z + 1), label([X, Z]) ),
     [1-1, 2-3]).
