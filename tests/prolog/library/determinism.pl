% Choicepoints left by the library predicates: each documented mode of the
% built-in and library predicates is run to its last answer, which must be
% deterministic where it is so in the reference system (det), or leave a
% choicepoint as there (nondet). The answer of a case is det or nondet for
% its last solution, fail when there is none.

:- dynamic det_fact/1, det_gone/1.

det(G, D) :-
    findall(S, det_each(G, S), Ss),
    (   Ss == [] -> D = fail ; last_answer(Ss, D) ).

det_each(G, S) :-
    call_cleanup(G, Done = true),
    (   Done == true -> S = det ; S = nondet ).

last_answer([X], X) :- !.
last_answer([_|Xs], X) :- last_answer(Xs, X).

plus3(X, Y, Z) :- Z is X + Y.
p4(A, B, C, D) :- D = f(A, B, C).
facts :- retractall(det_fact(_)), assertz(det_fact(1)), assertz(det_fact(2)).

% A list long enough that building it runs a garbage collection.
long_list(0, []) :- !.
long_list(N, [N|T]) :- N1 is N - 1, long_list(N1, T).

% Sorting.
t(msort, D, det(msort([c, a, b, a], _), D)).
t(msort_empty, D, det(msort([], _), D)).
t(sort, D, det(sort([b, a], _), D)).
t(keysort, D, det(keysort([b-1, a-2], _), D)).
t(is_set, D, det(is_set([a, b]), D)).
t(collection_inside, D, det(long_list(300000, _), D)).
t(list_to_set, D, det(list_to_set([a, B, a, B], _), D)).

% library(lists)
t(append_3, D, det(append([a], [b], _), D)).
t(append_split, D, det(append(_, _, [a, b]), D)).
t(append_front, D, det(append(_, [b], [a, b]), D)).
t(append_back, D, det(append([a], _, [a, b]), D)).
t(append_2, D, det(append([[a], [b]], _), D)).
t(member, D, det(member(_, [a, b]), D)).
t(member_last, D, det(member(b, [a, b]), D)).
t(memberchk, D, det(memberchk(a, [a, b]), D)).
t(reverse, D, det(reverse([a, b], _), D)).
t(reverse_back, D, det(reverse(_, [a, b]), D)).
t(reverse_partial, D, det(reverse([a|_], [b, a]), D)).
t(nth0, D, det(nth0(1, [a, b], _), D)).
t(nth1, D, det(nth1(1, [a, b], _), D)).
t(nth0_index, D, det(nth0(_, [a, b], b), D)).
t(nth1_enum, D, det(nth1(_, [a, b], _), D)).
t(nth0_4, D, det(nth0(1, [a, b, c], _, _), D)).
t(nth1_4, D, det(nth1(1, [a, b, c], _, _), D)).
t(nth0_insert, D, det(nth0(1, _, x, [a, b]), D)).
t(nth1_insert, D, det(nth1(1, _, x, [a, b]), D)).
t(last, D, det(last([a, b], _), D)).
t(same_length, D, det(same_length([a, b], _), D)).
t(same_length_back, D, det(same_length(_, [a, b]), D)).
t(same_length_partial, D, det(same_length([a|_], [b, c]), D)).
t(proper_length, D, det(proper_length([a, b], _), D)).
t(flatten, D, det(flatten([a, [b, [c]]], _), D)).
t(sum_list, D, det(sum_list([1, 2], _), D)).
t(sumlist, D, det(sumlist([1, 2], _), D)).
t(max_list, D, det(max_list([1, 3, 2], _), D)).
t(min_list, D, det(min_list([1, 3, 2], _), D)).
t(max_member, D, det(max_member(_, [1, 3, 2]), D)).
t(min_member, D, det(min_member(_, [1, 3, 2]), D)).
t(numlist, D, det(numlist(1, 3, _), D)).
t(delete, D, det(delete([a, b, a], a, _), D)).
t(select, D, det(select(b, [a, b], _), D)).
t(select_enum, D, det(select(_, [a, b], _), D)).
t(select_insert, D, det(select(x, _, [a, b]), D)).
t(selectchk, D, det(selectchk(a, [a, b], _), D)).
t(select_4, D, det(select(b, [a, b], x, _), D)).
t(subtract, D, det(subtract([a, b], [a], _), D)).
t(intersection, D, det(intersection([a, b], [b], _), D)).
t(union, D, det(union([a], [b], _), D)).
t(permutation, D, det(permutation([a, b], _), D)).
t(permutation_back, D, det(permutation(_, [a, b]), D)).
t(subset, D, det(subset([a], [a, b]), D)).
t(length_list, D, det(length([a], _), D)).
t(length_count, D, det(length(_, 2), D)).
t(length_partial, D, det(length([a|_], 2), D)).

% library(apply)
t(maplist_2, D, det(maplist(atom, [a, b]), D)).
t(maplist_3, D, det(maplist(succ, [1, 2], _), D)).
t(maplist_3_back, D, det(maplist(succ, _, [2, 3]), D)).
t(maplist_3_partial, D, det(maplist(=, [a|_], [a, b]), D)).
t(maplist_4, D, det(maplist(plus, [1], [2], _), D)).
t(maplist_4_back, D, det(maplist(plus, _, [2], [3]), D)).
t(maplist_4_middle, D, det(maplist(plus, [1], _, [3]), D)).
t(maplist_5_back, D, det(maplist(p4, _, _, _, [f(1, 2, 3)]), D)).
t(foldl_4, D, det(foldl(plus, [1, 2], 0, _), D)).
t(foldl_5_back, D, det(foldl(plus3, _, [1, 2], 0, _), D)).
t(include, D, det(include(atom, [a, 1], _), D)).
t(exclude, D, det(exclude(atom, [a, 1], _), D)).
t(partition_4, D, det(partition(atom, [a, 1], _, _), D)).

% library(pairs)
t(pairs_keys_values, D, det(pairs_keys_values([a-1], _, _), D)).
t(pairs_keys_values_back, D, det(pairs_keys_values(_, [a, b], [1, 2]), D)).
t(pairs_keys_values_values, D, det(pairs_keys_values(_, _, [1, 2]), D)).
t(pairs_keys, D, det(pairs_keys([a-1], _), D)).
t(pairs_keys_back, D, det(pairs_keys(_, [a, b]), D)).
t(pairs_values, D, det(pairs_values([a-1], _), D)).
t(pairs_values_back, D, det(pairs_values(_, [a, b]), D)).
t(map_list_to_pairs, D, det(map_list_to_pairs(atom_length, [ab], _), D)).
t(transpose_pairs, D, det(transpose_pairs([a-1], _), D)).
t(group_pairs_by_key, D, det(group_pairs_by_key([a-1, a-2, b-1], _), D)).

% library(ordsets)
t(is_ordset, D, det(is_ordset([a, b]), D)).
t(list_to_ord_set, D, det(list_to_ord_set([b, a], _), D)).
t(ord_memberchk, D, det(ord_memberchk(b, [a, b]), D)).
t(ord_add_element, D, det(ord_add_element([a], b, _), D)).
t(ord_del_element, D, det(ord_del_element([a, b], a, _), D)).
t(ord_union_2, D, det(ord_union([[a], [b]], _), D)).
t(ord_union_3, D, det(ord_union([a], [b], _), D)).
t(ord_union_4, D, det(ord_union([a], [b], _, _), D)).
t(ord_subtract, D, det(ord_subtract([a, b], [a], _), D)).
t(ord_intersection_2, D, det(ord_intersection([[a, b], [b]], _), D)).
t(ord_intersection_3, D, det(ord_intersection([a, b], [b], _), D)).
t(ord_symdiff, D, det(ord_symdiff([a], [b], _), D)).
t(ord_subset, D, det(ord_subset([a], [a, b]), D)).
t(ord_disjoint, D, det(ord_disjoint([a], [b]), D)).
t(ord_intersect, D, det(ord_intersect([a], [a, b]), D)).

% library(assoc)
t(list_to_assoc, D, det(list_to_assoc([a-1, b-2], _), D)).
t(put_assoc, D, det((empty_assoc(A), put_assoc(k, A, v, _)), D)).
t(get_assoc, D, det((list_to_assoc([a-1, b-2], A), get_assoc(a, A, _)), D)).
t(assoc_to_list, D, det((list_to_assoc([a-1, b-2], A), assoc_to_list(A, _)), D)).
t(assoc_to_keys, D, det((list_to_assoc([a-1, b-2], A), assoc_to_keys(A, _)), D)).
t(del_assoc, D, det((list_to_assoc([a-1, b-2], A), del_assoc(a, A, _, _)), D)).
t(del_min_assoc, D, det((list_to_assoc([a-1, b-2], A), del_min_assoc(A, _, _, _)), D)).
t(max_assoc, D, det((list_to_assoc([a-1, b-2], A), max_assoc(A, _, _)), D)).
t(gen_assoc, D, det((list_to_assoc([a-1, b-2], A), gen_assoc(_, A, _)), D)).
t(map_assoc, D, det((list_to_assoc([a-1, b-2], A), map_assoc(succ, A, _)), D)).

% library(aggregate), library(terms), library(random)
t(aggregate_all_count, D, det(aggregate_all(count, member(_, [a, b]), _), D)).
t(aggregate_all_max, D, det(aggregate_all(max(X), member(X, [1, 2]), _), D)).
t(aggregate_all_bag, D, det(aggregate_all(bag(X), member(X, [1, 2]), _), D)).
t(term_variables_3, D, det(term_variables(f(X), _, []), D)).
t(variant, D, det(variant(f(X), f(Y)), D)).
t(subsumes_chk, D, det(subsumes_chk(f(_), f(a)), D)).
t(random_between, D, det(random_between(1, 3, _), D)).
t(random_member, D, det(random_member(_, [a, b]), D)).
t(random_permutation, D, det(random_permutation([a, b], _), D)).

% The built-in predicates.
t(findall, D, det(findall(X, member(X, [a, b]), _), D)).
t(bagof, D, det(bagof(X, member(X-_, [1-a, 2-b]), _), D)).
t(setof, D, det(setof(X, member(X-_, [1-a, 2-b, 3-a]), _), D)).
t(between, D, det(between(1, 3, _), D)).
t(between_given, D, det(between(1, 3, 3), D)).
t(succ, D, det(succ(_, 2), D)).
t(plus, D, det(plus(1, _, 3), D)).
t(atomic_list_concat_split, D, det(atomic_list_concat(_, '-', 'a-b'), D)).
t(atom_number, D, det(atom_number('1', _), D)).
t(term_to_atom, D, det(term_to_atom(_, 'f(X)'), D)).
t(atom_concat, D, det(atom_concat(a, _, ab), D)).
t(atom_concat_enum, D, det(atom_concat(_, _, ab), D)).
t(sub_atom_prefix, D, det(sub_atom(abc, 0, 1, _, _), D)).
t(sub_atom_suffix, D, det(sub_atom(abc, _, _, 0, c), D)).
t(sub_atom_found_last, D, det(sub_atom(abcb, _, _, _, b), D)).
t(sub_atom_overlapping, D, det(sub_atom(aaa, _, _, _, aa), D)).
t(sub_atom_length, D, det(sub_atom(abc, _, 1, _, _), D)).
t(sub_atom_after, D, det(sub_atom(abc, _, _, 1, _), D)).
t(sub_atom_enum, D, det(sub_atom(abc, _, _, _, _), D)).
t(number_codes, D, det(number_codes(_, "12"), D)).
t(functor, D, det(functor(_, f, 2), D)).
t(univ, D, det(_ =.. [f, a], D)).
t(copy_term, D, det(copy_term(f(_), _), D)).
t(clause, D, det((facts, clause(det_fact(_), _)), D)).
t(retract, D, det((facts, retract(det_fact(_))), D)).
t(retract_given, D, det((facts, retract(det_fact(2))), D)).
t(current_predicate, D, det((facts, current_predicate(det_fact/_)), D)).
t(current_op, D, det(current_op(_, xfx, =), D)).
t(current_op_enum, D, det(current_op(_, _, -), D)).
t(stream_property_alias, D, det(stream_property(_, alias(user_output)), D)).
t(phrase_3, D, det(phrase([a], [a, b], _), D)).
t(phrase_choice, D, det(phrase(([a] ; [b]), [b]), D)).
t(freeze, D, det(freeze(_, true), D)).
t(dif, D, det(dif(_, a), D)).
t(once, D, det(once(member(_, [a, b])), D)).
t(ord_empty, D, det(ord_empty(_), D)).
t(ord_seteq, D, det(ord_seteq([a], [a]), D)).
t(empty_assoc, D, det(empty_assoc(_), D)).
t(ord_list_to_assoc, D, det(ord_list_to_assoc([a-1, b-2], _), D)).
t(assoc_to_values, D, det((list_to_assoc([a-1, b-2], A), assoc_to_values(A, _)), D)).
t(del_max_assoc, D, det((list_to_assoc([a-1, b-2], A), del_max_assoc(A, _, _, _)), D)).
t(min_assoc, D, det((list_to_assoc([a-1, b-2], A), min_assoc(A, _, _)), D)).
t(gen_assoc_given, D, det((list_to_assoc([a-1, b-2], A), gen_assoc(b, A, _)), D)).
t(map_assoc_2, D, det((list_to_assoc([a-1, b-2], A), map_assoc(integer, A)), D)).
t(is_assoc, D, det((list_to_assoc([a-1, b-2], A), is_assoc(A)), D)).
t(aggregate_all_sum, D, det(aggregate_all(sum(X), member(X, [1, 2]), _), D)).
t(aggregate_all_min, D, det(aggregate_all(min(X), member(X, [1, 2]), _), D)).
t(aggregate_all_set, D, det(aggregate_all(set(X), member(X, [2, 1]), _), D)).
t(term_size, D, det(term_size(f(a), _), D)).
t(subsumes, D, det(subsumes(f(_), f(a)), D)).
t(random, D, det(random(_), D)).
t(random_select, D, det(random_select(_, [a, b], _), D)).
t(getenv, D, det(getenv('HOME', _), D)).
t(exists_file, D, det(exists_file('/etc/passwd'), D)).
t(exists_directory, D, det(exists_directory('/tmp'), D)).
t(nth0_enum, D, det(nth0(_, [a, b], _), D)).
t(nth0_4_enum, D, det(nth0(_, [a, b], _, _), D)).
t(select_4_enum, D, det(select(_, [a, b], x, _), D)).
t(max_member_single, D, det(max_member(_, [1]), D)).
t(numlist_single, D, det(numlist(1, 1, _), D)).
t(last_given, D, det(last([a, b, c], c), D)).
t(delete_empty, D, det(delete([], a, _), D)).
t(flatten_atom, D, det(flatten(a, _), D)).
t(exclude_empty, D, det(exclude(==(a), [], _), D)).
t(atom_concat_suffix, D, det(atom_concat(_, c, abc), D)).
t(atom_codes, D, det(atom_codes(_, "ab"), D)).
t(atom_length, D, det(atom_length(ab, _), D)).
t(char_code, D, det(char_code(_, 97), D)).
t(number_chars, D, det(number_chars(_, ['1']), D)).
t(upcase_atom, D, det(upcase_atom(a, _), D)).
t(atomic_list_concat, D, det(atomic_list_concat([a, b], '-', _), D)).
t(arg, D, det(arg(1, f(a), _), D)).
t(functor_split, D, det(functor(f(a), _, _), D)).
t(subsumes_term, D, det(subsumes_term(f(_), f(a)), D)).
t(succ_back, D, det(succ(_, 2), D)).
t(between_last, D, det(between(3, 3, _), D)).
t(findall_4, D, det(findall(X, member(X, [a]), _, []), D)).
t(bagof_free, D, det(bagof(X, Y^member(X-Y, [a-1]), _), D)).
t(setof_pairs, D, det(setof(K-V, member(K-V, [b-1, a-2]), _), D)).
t(keysort_empty, D, det(keysort([], _), D)).
t(term_to_atom_write, D, det(term_to_atom(f(_), _), D)).
t(copy_term_attributed, D, det((freeze(X, true), copy_term(f(X), _)), D)).
t(current_op_given, D, det(current_op(700, xfx, =), D)).
t(current_prolog_flag, D, det(current_prolog_flag(bounded, _), D)).
t(length_empty, D, det(length(_, 0), D)).
