% One error style across the scheduling, packing and placement constraints:
% an integer past the small integers is an overflow (a representation
% error, or a failure with the flag overflow at fail), a non-integer a type
% error, a negative duration, height, size, length or capacity a domain
% error, and an option value the constraint does not take a domain error
% naming the option.

big(B) :- B is 1 << 60.

% The culprit B in every integer position the constraints take.
case(past_small, F, ( big(B), member(G, [
         cumulative([task(B, 1, _, 1, 1)]), cumulative([task(0, B, _, 1, 1)]), cumulative([task(0, 1, _, B, 1)]),
         cumulative([task(0, 1, _, 1, B)]), cumulative([task(0, 1, _, 1, 1)], [limit(B)]),
         ttef_cumulative([task(0, 1, _, 1, B)]), disjunctive([task(0, 1, _, B, 1)]),
         diffn([[[B, 1]]]), diffn([[[0, B]]]),
         cumulatives([task(0, 1, _, 1, 1)], [machine(B, 1)]), cumulatives([task(0, 1, _, B, 1)], [machine(1, 1)]),
         multi_cumulative([task(0, B, _, [1])], [cumulative(1)]), multi_cumulative([task(0, 1, _, [B])], [cumulative(1)]),
         multi_cumulative([task(0, 1, _, [1])], [cumulative(B)]),
         bin_packing([item(1, B)], [bin(1, _)]), bin_packing([item(1, 1)], [bin(B, _)]),
         geost([object(B, 1, [0])], [sbox(1, [0], [1])]), geost([object(1, 1, [0])], [sbox(B, [0], [1])]),
         geost([object(1, 1, [0])], [sbox(1, [B], [1])]), geost([object(1, 1, [0])], [sbox(1, [0], [B])]),
         geost([object(1, 1, [0])], [sbox(1, [0], [1])], [greedy_order([B, -2])]),
         geost([object(1, 1, [0])], [sbox(1, [0], [1])], [], [forbid(1, [B - B])])]),
     catch(G, error(F, _), true) ), Expected) :-
    findall(representation_error(max_clpfd_integer), between(1, 22, _), Expected).
% With the flag overflow at fail the same goals fail.
case(past_small_fails, G, ( big(B), fd_flag(overflow, Old, fail),
     (   member(G, [cumulative([task(0, 1, _, 1, B)]), bin_packing([item(1, B)], [bin(1, _)]),
                    multi_cumulative([task(0, B, _, [1])], [cumulative(1)]), geost([object(B, 1, [0])], [sbox(1, [0], [1])]),
                    geost([object(1, 1, [0])], [sbox(1, [0], [1])], [], [forbid(1, [B - B])])]),
         call(G)
     ->  fd_flag(overflow, _, Old)
     ;   fd_flag(overflow, _, Old), fail
     ) ), []).
case(past_small_below, F, ( B is -(1 << 60) - 1, catch(cumulatives([task(0, 1, _, 1, 1)], [machine(B, 1)]), error(F, _), true) ),
     [representation_error(min_clpfd_integer)]).

case(negative, F, ( member(G, [
         cumulative([task(0, -1, _, 1, 1)]), cumulative([task(0, 1, _, -1, 1)]), cumulative([task(0, 1, _, 1, 1)], [limit(-1)]),
         ttef_cumulative([task(0, -1, _, 1, 1)]), disjunctive([task(0, -1, _, 1, 1)]),
         diffn([[[0, -1]], [[0, 1]]]), cumulatives([task(0, -1, _, 1, 1)], [machine(1, 1)]),
         multi_cumulative([task(0, -1, _, [1])], [cumulative(1)]), multi_cumulative([task(0, 1, _, [-1])], [cumulative(1)]),
         multi_cumulative([task(0, 1, _, [1])], [cumulative(-1)]), bin_packing([item(1, -1)], [bin(1, _)])]),
     catch(G, error(F, _), true) ), Expected) :-
    findall(domain_error(not_less_than_zero, -1), between(1, 11, _), Expected).
% Where negative values mean something, or are not read, they are taken.
case(negative_defined, x, ( disjunctive([task(0, 1, _, -1, 1)]),
     cumulatives([task(0, 1, _, -1, 1)], [machine(1, -2)], [bound(lower)]) ), [x]).
% A variable's negative values are the constraint's to remove.
case(negative_values, [DD, DH], ( [D, H] ins -2..2, cumulative([task(0, D, _, H, 1)]), fd_dom(D, DD), fd_dom(H, DH) ),
     [[0..2, 0..2]]).

case(not_integer, F, ( member(G, [cumulative([task(0, 1.0, _, 1, 1)]), cumulative([task(0, 1, _, 1, a)]),
         diffn([[[0, a]]]), cumulatives([task(0, 1, _, 1, 1)], [machine(1.0, 1)]),
         multi_cumulative([task(0, a, _, [1])], [cumulative(1)]), bin_packing([item(1, 1.0)], [bin(1, _)]),
         geost([object(a, 1, [0])], [sbox(1, [0], [1])])]),
     catch(G, error(F, _), true) ), [type_error(integer, 1.0), type_error(integer, a), type_error(integer, a),
     type_error(integer, 1.0), type_error(integer, a), type_error(integer, 1.0), type_error(integer, a)]).

case(switch_option, F, ( member(G, [multi_cumulative([task(0, 1, _, [1])], [cumulative(1)], [greedy(2)]),
         geost([object(1, 1, [0])], [sbox(1, [0], [1])], [greedy(-1)])]),
     catch(G, error(F, _), true) ), [domain_error(multi_cumulative_option, greedy(2)), domain_error(geost_option, greedy(-1))]).
case(switch_option_type, F, catch(multi_cumulative([], [], [greedy(a)]), error(F, _), true), [type_error(integer, a)]).
case(switch_option_values, x, ( multi_cumulative([task(0, 1, _, [1])], [cumulative(1)], [greedy(0)]),
     geost([object(1, 1, [0])], [sbox(1, [0], [1])], [greedy(1)]) ), [x]).

% serialized/2: durations are integers, starts variables or integers, the
% two lists of one length.
case(serialized_errors, F, ( big(B), member(G, [serialized([B], [1]), serialized([0], [B]), serialized([0], [-1]),
         serialized([0], [1.0]), serialized([a], [1]), serialized([0], [_]), serialized([0], _), serialized(_, [1]),
         serialized([0], [1|_]), serialized([0], foo), serialized([0, 1], [1])]),
     catch(( G, F = none ), error(F, _), true) ),
     [representation_error(max_clpfd_integer), representation_error(max_clpfd_integer),
      domain_error(not_less_than_zero, -1), type_error(integer, 1.0), type_error(integer, a), instantiation_error,
      instantiation_error, instantiation_error, instantiation_error, type_error(list, foo),
      domain_error(same_length, [0, 1]-[1])]).
