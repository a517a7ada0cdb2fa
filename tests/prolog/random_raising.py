#!/usr/bin/env python3
"""Writes a random Prolog program whose goals raise errors, for the
differential test.

Usage: random_raising.py SEED OUTPUT.pl

The program defines answer/2. Its predicates meet variables for the first
time wherever the clause compiler treats a goal specially: the operands of
is/2 and of the arithmetic comparisons (first, second, nested, on both
sides, repeated), the inline built-ins (functor/3, arg/3, =../2, compare/3,
type tests, standard-order comparisons, mutables), unifications with a fresh
side, the conditions of if-then-else and negation, cut inside them,
disjunctions that bind a variable in one branch only, goals before and after
calls, deep nesting and large arities. Many goals raise an error: each
query is run under catch/3 and its answers are the bindings of its
arguments or the formal term of the error. The same seed always gives the
same program.
"""
import random
import sys

V = ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J"]
BS = "\\"  # a backslash, which f-string expressions cannot hold
ORDER_COMPARE = ["@<", "@>", "@=<", "@>="]
CONST = ["a", "f(b)", "0", "1", "2", "-3", "[]", "g(1, 2)", "foo", "7"]


def var(rng):
    return rng.choice(V)


def operand(rng):
    return var(rng) if rng.random() < 0.7 else rng.choice(CONST)


def expr(rng, depth):
    if depth <= 0 or rng.random() < 0.35:
        return rng.choice([var(rng)] * 6 + [str(rng.randint(-3, 9))] * 5 + ["a"])
    a, b = expr(rng, depth - 1), expr(rng, depth - 1)
    return rng.choice([
        f"({a} + {b})", f"({a} - {b})", f"({a} * {b})", f"({a} // {b})",
        f"({a} mod {b})", f"max({a}, {b})", f"min({a}, {b})", f"abs({a})", f"-({a})",
    ])


def ordered(rng):
    """Two arguments for a standard-order comparison: the order of two
    variables is the system's own, so one side is no variable."""
    pair = [operand(rng), rng.choice(CONST)]
    rng.shuffle(pair)
    return ", ".join(pair)


def term(rng, depth):
    if depth <= 0 or rng.random() < 0.4:
        return operand(rng)
    k = rng.randrange(4)
    if k == 0:
        return f"f({term(rng, depth - 1)})"
    if k == 1:
        return f"g({term(rng, depth - 1)}, {term(rng, depth - 1)})"
    if k == 2:
        return f"[{term(rng, depth - 1)}|{term(rng, depth - 1)}]"
    n = rng.randint(6, 40)
    return "w(" + ", ".join(term(rng, 0) for _ in range(n)) + ")"


class Gen:
    def __init__(self, rng, earlier):
        self.rng = rng
        self.earlier = earlier  # (name, arity) of predicates defined before
        self.mutables = 0

    def simple(self):
        rng = self.rng
        a, b, c = var(rng), var(rng), var(rng)
        cmp = rng.choice(["<", "=<", ">", ">=", "=:=", "=\\="])
        bind = lambda: f"( integer({a}) -> true ; {a} = {rng.randint(-2, 5)} )"
        choices = [bind] * 6 + [
            lambda: f"n({a})",
            lambda: f"{a} is {expr(rng, 3)}",
            lambda: f"{a} is {b}",
            lambda: f"{a} is {a} + {b}",
            lambda: f"{a} is {b} + {c} * {b}",
            lambda: f"{expr(rng, 2)} {cmp} {expr(rng, 2)}",
            lambda: f"{a} {cmp} {b}",
            # No compound name: with the arity unbound too, which of the two
            # errors comes first is left open.
            lambda: f"functor({operand(rng)}, {rng.choice([b, b, 'f', '1', 'a', '[]'])}, {operand(rng)})",
            lambda: f"functor({a}, {rng.choice(['f', 'g', 'w', b])}, {rng.choice(['0', '1', '2', '3', c])})",
            lambda: f"arg({rng.choice(['1', '2', '0', '3', a])}, {operand(rng)}, {operand(rng)})",
            lambda: f"{operand(rng)} =.. {rng.choice([f'[{c}]', f'[f, {c}]', f'[{c}, {a}]', f'[{c}, {a}, {b}]', '[]'])}",
            lambda: f"compare({rng.choice([a, a, '<', '=', 'x'])}, {ordered(rng)})",
            lambda: f"{rng.choice(['var', 'nonvar', 'atom', 'number', 'integer', 'atomic', 'compound', 'callable', 'is_list', 'ground'])}({operand(rng)})",
            lambda: f"{operand(rng)} {rng.choice(['==', BS + '=='])} {operand(rng)}",
            lambda: f"{rng.choice(ORDER_COMPARE)}({ordered(rng)})",
            lambda: f"{a} = {term(rng, 2)}",
            lambda: f"{term(rng, 2)} = {term(rng, 1)}",
            lambda: f"{a} = {b}",
            lambda: self.mutable(),
            lambda: f"c({a})",
            lambda: "!",
            lambda: self.call(),
            lambda: f"call(({self.simple_no_call()}, !))",
        ]
        return rng.choice(choices)()

    def simple_no_call(self):
        g = self.simple()
        while g.startswith(("c(", "p", "!")):
            g = self.simple()
        return g

    def mutable(self):
        rng = self.rng
        self.mutables += 1
        m = f"M{self.mutables}"
        parts = [f"create_mutable({operand(rng)}, {m})"]
        for _ in range(rng.randint(0, 2)):
            parts.append(rng.choice([f"update_mutable({operand(rng)}, {m})", f"get_mutable({operand(rng)}, {m})"]))
        parts.append(f"get_mutable({var(rng)}, {m})")
        return "( " + ", ".join(parts) + " )"

    def call(self):
        rng = self.rng
        if not self.earlier:
            return f"c({var(rng)})"
        name, arity = rng.choice(self.earlier)
        if arity == 0:
            return name
        return f"{name}({', '.join(operand(rng) for _ in range(arity))})"

    def goal(self, depth):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.5:
            return self.simple()
        a, b, c = self.goal(depth - 1), self.goal(depth - 1), self.goal(depth - 1)
        return rng.choice([
            f"( {a}, {b} ; {c} )",
            f"( {a} ; {b} )",
            f"( {a} -> {b} ; {c} )",
            f"( {a} -> {b} )",
            f"( {a}, ! ; {c} )",
            f"( {a} -> !, {b} ; {c} )",
            f"\\+ ( {a}, {b} )",
            f"\\+ {a}",
            f"( \\+ {a} -> {b} ; {c} )",
        ])


def program(seed):
    rng = random.Random(seed)
    lines = [
        "c(1). c(a). c(f(_)).",
        "n(1). n(2). n(-1).",
        "run(G, R) :- catch(G, E, true), ( var(E) -> R = yes ; E = error(F, _) -> formal(F, R) ; R = ball(E) ).",
        # Which of two faults of one expression is met first is left open.
        "formal(instantiation_error, error(evaluation)) :- !.",
        "formal(type_error(evaluable, _), error(evaluation)) :- !.",
        "formal(evaluation_error(_), error(evaluation)) :- !.",
        "formal(F, error(F)).",
    ]
    earlier = []
    queries = []
    for j in range(6):
        arity = rng.choice([0, 1, 2, 3, 4, 5, rng.randint(8, 30)])
        hv = [V[k % len(V)] if k < len(V) else f"X{k}" for k in range(arity)]
        gen = Gen(rng, earlier)
        for _ in range(rng.randint(1, 2)):
            head = [term(rng, 1) if rng.random() < 0.2 else hv[k] for k in range(arity)]
            body = ", ".join(gen.goal(3) for _ in range(rng.randint(1, 5)))
            h = f"p{j}({', '.join(head)})" if arity else f"p{j}"
            lines.append(f"{h} :- {body}.")
        name = f"p{j}"
        for q in range(3):
            args = [rng.choice(["_", "_", "_", "1", "2", "3", "0", "-2"] + CONST) for _ in range(arity)]
            qv = [f"Q{k}" if args[k] == "_" else args[k] for k in range(arity)]
            goal = f"{name}({', '.join(qv)})" if arity else name
            out = f"[{', '.join(qv)}]"
            queries.append(f"answer(q{j}_{q}, {out}-R) :- run({goal}, R).")
        earlier.append((name, arity))
    return "\n".join(lines + queries) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: random_raising.py SEED OUTPUT.pl")
    with open(sys.argv[2], "w") as out:
        out.write(program(int(sys.argv[1])))
