% A constraint over one variable that needs it past an end of the small
% integers (X #> 2^60 - 1, X #= 2^60, X #< -2^60): where the variable's
% domain ends on that side it has no value and the constraint fails, as it
% does when the bound comes from a variable bound later; where the domain
% is open on that side it is an overflow (a failure under the flag
% overflow at fail). The same model fails whichever order it is posted in.

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

case(Name, x, Goal, Expected) :-
    top(T), bottom(B), Above is T + 1, Below is B - 1,
    past_end(Name, T, B, Above, Below, Goal, Expected).

past_end(greater_bounded, T, _, _, _, ( X in 0..5, X #> T ), []).
past_end(greater_bounded_above_only, T, _, _, _, ( X in inf..5, X #> T ), []).
past_end(greater_open, T, _, _, _, ( X in 0..sup, X #> T ), error(representation_error(max_clpfd_integer))).
past_end(greater_open_union, T, _, _, _, ( X in 0..5 \/ 10..sup, X #> T ), error(representation_error(max_clpfd_integer))).
past_end(less_bounded, _, B, _, _, ( X in 0..5, X #< B ), []).
past_end(less_bounded_below_only, _, B, _, _, ( X in -5..sup, X #< B ), []).
past_end(less_open, _, B, _, _, ( X in inf..5, X #< B ), error(representation_error(min_clpfd_integer))).
past_end(equal_above, _, _, A, _, ( X in 0..5, X #= A ), []).
past_end(equal_below, _, _, _, L, ( X in 0..5, X #= L ), []).
past_end(equal_open, _, _, A, _, ( _ #= A ), error(representation_error(max_clpfd_integer))).
past_end(at_least_above, _, _, A, _, ( X in 0..5, X #>= A ), []).
past_end(at_most_below, _, _, _, L, ( X in 0..5, X #=< L ), []).
past_end(negated_term, _, B, _, _, ( X in 0..5, -X #=< B ), []).
past_end(negated_term_open, _, B, _, _, ( X in 0..sup, -X #=< B ), error(representation_error(max_clpfd_integer))).
past_end(constant_left, T, _, _, _, ( X in 0..5, T #< X ), []).
past_end(negated, T, _, _, _, ( X in 0..5, #\ X #=< T ), []).
past_end(implied, T, _, _, _, ( X in 0..5, B #==> X #> T, B = 1 ), []).
past_end(bound_later, T, _, _, _, ( X in 0..5, X #> Y, Y = T ), []).
past_end(bound_first, T, _, _, _, ( Y = T, X in 0..5, X #> Y ), []).
past_end(unified_first, T, _, _, _, ( Y = Z, X in {0, T}, Y in {2, T}, Z in {T, 7}, X #> Y ), []).
past_end(flag_fail_open, T, _, _, _,
         setup_call_cleanup(fd_flag(overflow, Old, fail), ( X in 0..sup, X #> T ), fd_flag(overflow, _, Old)), []).
past_end(flag_fail_bounded, T, _, _, _,
         setup_call_cleanup(fd_flag(overflow, Old, fail), ( X in 0..5, X #> T ), fd_flag(overflow, _, Old)), []).
% A value at the end itself is no overflow.
past_end(at_top, T, _, _, _, ( X in 0..T, X #>= T, X == T ), [x]).
past_end(at_bottom, _, B, _, _, ( X in B..0, X #=< B, X == B ), [x]).
