#!/usr/bin/env python3
"""Writes a random Prolog program of calls to the built-ins that take terms
and texts apart and build them, for the differential test.

Usage: random_term_errors.py SEED OUTPUT.pl

The program defines answer/2: each query calls one of functor/3, arg/3,
=../2, copy_term/2, atom_codes/2, atom_chars/2, char_code/2,
atom_length/2, atom_concat/3, sub_atom/5, number_codes/2 and
number_chars/2, with each argument in one of its modes: unbound, of the
right type, of a wrong type, a partial or improper list, a list with an
unbound or wrong element, a negative, huge or big integer, a code that is
no character, a text that is no number. The answers are every solution's
bindings, in order, or the formal term of the error raised (the error's
first argument), as the standard defines it: the reference's deviations
from it are mended by random_term_errors_prelude.pl. The same seed always
gives the same program. No term is cyclic.
"""
import random
import re
import sys

BIG = "100000000000000000000"
ATOMS = ["a", "abc", "''", "'hello world'", "[]", "f", "'.'", "'\u00e4b'", "'\u20ac'", "'1'", "'12'", "' 7'",
         "'0x1A'", "'1.5e3'", "'-12'", "'3 '", "'1e10'", "'0''a'", "'0b101'", "'12abc'", "'0.5'",
         "'+1'", "'/**/4'", "'1_000'", "'inf'", "'-0x10'", "'100000000000000000000'", "'-100000000000000000000'",
         "'0.0'", "'-0.0'", "'1.0e-5'", "'0o17'", "'0b'", "'0x'", "'%c\\n5'", "'12.'", "'.5'", "'0'''''",
         "'0'''''''"]
INTS = ["0", "1", "2", "3", "4", "5", "-1", "-3", "255", "256", "97", "1114111", "1114112",
        BIG, "-" + BIG, "1152921504606846976", "9223372036854775808"]
FLOATS = ["1.0", "2.5", "-0.5", "0.125"]
COMPOUNDS = ["f(a)", "f(a, b)", "g(_)", "[a|b]", "[a, b]", "'$VAR'(1)", "f(f(1))", "-(1)", "-(a)"]
CHARS = ["a", "b", "'1'", "'2'", "'.'", "' '", "'-'", "e", "x", "'\u00e4'", "'0'", "''''"]
CODE_VALUES = ["0'a", "0'b", "0'1", "0'2", "0'.", "0' ", "0'-", "0'e", "0'x", "0'0", "228", "8364", "0'\\n"]
BAD_CODES = ["-1", "1114112", BIG, "a", "1.0", "f(x)"]
BAD_CHARS = ["ab", "1", "f(x)", "''", "1.0"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.nvars = 0

    def var(self):
        self.nvars += 1
        return f"V{self.nvars}"

    def pick(self, *pools):
        return self.rng.choice(self.rng.choice(pools))

    def anything(self):
        r = self.rng.random()
        if r < 0.2:
            return self.var()
        return self.pick(ATOMS, INTS, FLOATS, COMPOUNDS, [self.code_list(), self.char_list()])

    def int_arg(self):
        r = self.rng.random()
        if r < 0.3:
            return self.var()
        if r < 0.85:
            return self.rng.choice(INTS)
        return self.pick(["a", "1.0", "f(1)", "[]", "'1'"])

    def atom_arg(self):
        r = self.rng.random()
        if r < 0.3:
            return self.var()
        if r < 0.8:
            return self.rng.choice(ATOMS)
        return self.pick(INTS[:6], FLOATS, ["f(a)", "[a]", "[]"])

    def elements(self, good, bad):
        rng = self.rng
        n = rng.randint(0, 4)
        els = [rng.choice(good) for _ in range(n)]
        if els and rng.random() < 0.25:
            els[rng.randrange(len(els))] = self.var()
        if els and rng.random() < 0.2:
            els[rng.randrange(len(els))] = rng.choice(bad)
        return els

    def a_list(self, good, bad):
        rng = self.rng
        els = self.elements(good, bad)
        r = rng.random()
        if r < 0.15:
            tail = self.var()
        elif r < 0.25:
            tail = rng.choice(["a", "1", "f(x)"])
        else:
            tail = "[]"
        if not els:
            return tail if tail != "[]" or rng.random() < 0.5 else "[]"
        body = ", ".join(els)
        return f"[{body}]" if tail == "[]" else f"[{body}|{tail}]"

    def code_list(self):
        return self.a_list(CODE_VALUES, BAD_CODES)

    def char_list(self):
        return self.a_list(CHARS, BAD_CHARS)

    def text_list(self, codes):
        r = self.rng.random()
        if r < 0.25:
            return self.var()
        if r < 0.9:
            return self.code_list() if codes else self.char_list()
        return self.pick(["a", "1", "f(x)"], [self.char_list() if codes else self.code_list()])

    def number_arg(self):
        r = self.rng.random()
        if r < 0.3:
            return self.var()
        if r < 0.8:
            return self.pick(INTS, FLOATS)
        return self.pick(["a", "f(1)", "'12'", "[]"])

    def univ_list(self):
        rng = self.rng
        r = rng.random()
        if r < 0.2:
            return self.var()
        head = self.pick(["f", "g", "'.'", "[]", "a"], ["1", "2.5", BIG], [self.var()], ["f(a)"])
        args = [self.anything() for _ in range(rng.choice([0, 0, 1, 2, 3]))]
        tail = rng.choice(["[]"] * 6 + [self.var(), "a", "[b|c]"])
        items = ", ".join([head] + args)
        if r < 0.3:
            return rng.choice(["[]", "a", "1", "f(x)"])
        return f"[{items}]" if tail == "[]" else f"[{items}|{tail}]"

    def choose(self, good, bad, faulty):
        """An argument: from bad when it is the one faulty argument."""
        return self.rng.choice(bad) if faulty else self.rng.choice(good)

    def goal(self):
        """One call with at most one faulty argument: which error comes
        first among several is left open."""
        rng = self.rng
        k = rng.randrange(12)
        fault = rng.randrange(6) if rng.random() < 0.6 else -1
        v = self.var
        if k == 0:
            if rng.random() < 0.4:
                t = self.pick(ATOMS, INTS, FLOATS, COMPOUNDS)
                return f"functor({t}, {self.pick([v()], ['f', 'a', '1', 'g'])}, {self.pick([v()], ['0', '1', '2'])})"
            if fault == 0:
                n, a = v(), rng.choice(["0", "1", "2"])
            elif fault == 1:
                n, a = rng.choice(["f", "a", "'.'"]), v()
            elif fault == 2:
                n, a = rng.choice(["f(a)", "[a]"]), rng.choice(["0", "1", "2"])
            elif fault == 3:
                n, a = rng.choice(["1", "2.5", BIG, "[]"]), rng.choice(["1", "2"])
            elif fault == 4:
                n, a = "f", rng.choice(["a", "1.0", "-1", "-" + BIG])
            else:
                n, a = rng.choice(["f", "a", "[]", "'.'", "1", "2.5", BIG]), rng.choice(["0", "1", "2", "3"])
            return f"functor({v()}, {n}, {a})"
        if k == 1:
            n = self.choose(["0", "1", "2", "3", "4", BIG], ["a", "1.0", "-1", "-" + BIG, v()], fault == 0)
            t = self.choose(COMPOUNDS, ["a", "1", "[]", "2.5", v()], fault == 1)
            return f"arg({n}, {t}, {v() if rng.random() < 0.7 else self.anything()})"
        if k == 2:
            if rng.random() < 0.5:
                t = self.pick(ATOMS, INTS, FLOATS, COMPOUNDS)
                good = [v(), f"[{rng.choice(['f', 'g', 'a'])}|{v()}]", "[f, a]", "[a]", "[1]", "['.', a, b]", "[- , 1]"]
                return f"{t} =.. {self.choose(good, ['a', '[f|a]', '[f, a|b]', '1', '[_|a]'], fault == 0)}"
            args = ", ".join(self.anything() for _ in range(rng.randint(0, 3)))
            good = [f"[{rng.choice(['f', 'g', chr(39) + '.' + chr(39)])}, {args or 'a'}]", "[a]", "[1]", "[2.5]",
                    f"[{BIG}]", "[f(a)]", "['$VAR'(1)]", "[[]]"]
            bad = [v(), f"[f|{v()}]", f"[f, a|{v()}]", "[f|a]", "a", "[]", f"[{v()}, a]", "[f(a), b]", "[1, a]",
                   "[2.5, a]", f"[{v()}]"]
            return f"{v()} =.. {self.choose(good, bad, fault == 0)}"
        if k == 3:
            return f"copy_term({self.anything()}, {v() if rng.random() < 0.7 else self.anything()})"
        if k in (4, 5):
            codes = k == 4
            name = "atom_codes" if codes else "atom_chars"
            good_els, bad_els = (CODE_VALUES, BAD_CODES) if codes else (CHARS, BAD_CHARS)
            if fault == 0:
                return f"{name}({rng.choice(['1', '2.5', 'f(a)', '[a]'])}, {rng.choice([v(), '[]'])})"
            if rng.random() < 0.4:
                text = rng.choice(ATOMS)
                return f"{name}({text}, {rng.choice([v(), '[' + rng.choice(good_els) + '|' + v() + ']'])})"
            els = [rng.choice(good_els) for _ in range(rng.randint(0, 4))]
            if fault == 1:
                els.append(rng.choice(bad_els))
                rng.shuffle(els)
                lst = f"[{', '.join(els)}]"
            elif fault == 2:
                lst = rng.choice([v(), f"[{', '.join(els + [v()])}]", f"[{', '.join(els + [rng.choice(good_els)])}|{v()}]"])
            elif fault == 3:
                lst = rng.choice(["a", "1", "f(x)", f"[{', '.join(els + [rng.choice(good_els)])}|b]"])
            else:
                lst = f"[{', '.join(els)}]"
            return f"{name}({v()}, {lst})"
        if k == 6:
            if fault == 0:
                return f"char_code({v()}, {v()})"
            c = self.choose(CHARS + [v()], BAD_CHARS, fault == 1)
            n = self.choose(CODE_VALUES + [v()], BAD_CODES, fault == 2 or (fault == 1 and rng.random() < 0))
            if c.startswith("V") and n.startswith("V"):
                c = rng.choice(CHARS)
            return f"char_code({c}, {n})"
        if k == 7:
            a = self.choose(ATOMS, [v(), "1", "2.5", "f(a)", "[a]"], fault == 0)
            n = self.choose([v(), "0", "1", "3", "11", BIG], ["a", "1.0", "-1", "-" + BIG], fault == 1)
            return f"atom_length({a}, {n})"
        if k == 8:
            if fault in (0, 1):
                a, b, c = v(), rng.choice(ATOMS), v()
                if fault == 1:
                    a, b = b, a
            else:
                a, b = rng.choice(ATOMS + [v()]), rng.choice(ATOMS + [v()])
                c = rng.choice(ATOMS) if (a.startswith("V") or b.startswith("V")) else rng.choice(ATOMS + [v()])
                if 2 <= fault <= 4:
                    bad = rng.choice(["1", "2.5", "f(a)", "[a]"])
                    if fault == 2:
                        a = bad
                    elif fault == 3:
                        b = bad
                    else:
                        c = bad
            return f"atom_concat({a}, {b}, {c})"
        if k == 9:
            atom = self.choose(["abc", "'hello world'", "a", "''", "'\u00e4b\u20ac'"], [v(), "1", "f(a)", "[a]"],
                               fault == 0)
            nums = [self.choose([v(), v(), "0", "1", "2", "3", "11", BIG], ["a", "1.0", "-1"], fault == i + 1)
                    for i in range(3)]
            sub = self.choose([v(), v(), "a", "b", "''", "bc", "'l'"], ["1", "f(a)", "[a]"], fault == 4)
            return f"sub_atom({atom}, {', '.join(nums)}, {sub})"
        codes = k == 10
        name = "number_codes" if codes else "number_chars"
        conv = "atom_codes" if codes else "atom_chars"
        good_els, bad_els = (CODE_VALUES, BAD_CODES) if codes else (CHARS, BAD_CHARS)
        if fault == 0:
            return f"{name}({v()}, {v()})"
        if fault == 1:
            return f"{name}({rng.choice(['a', 'f(1)', '[]'])}, {rng.choice([v(), '[]'])})"
        if fault == 2:
            els = [rng.choice(good_els) for _ in range(rng.randint(0, 3))]
            lst = rng.choice([f"[{', '.join(els + [v()])}]", f"[{', '.join(els + [good_els[2]])}|{v()}]",
                              f"[{', '.join(els + [rng.choice(bad_els)])}]", "a", f"[{good_els[2]}|b]"])
            return f"{name}({v()}, {lst})"
        if rng.random() < 0.4:
            return f"{name}({self.pick(INTS, FLOATS)}, {rng.choice([v(), '[' + good_els[2] + '|' + v() + ']'])})"
        # The list from an atom's text, which may be no number.
        w = v()
        return f"( {conv}({rng.choice(ATOMS)}, {w}), {name}({self.pick([v()], INTS, FLOATS)}, {w}) )"


def program(seed):
    rng = random.Random(seed)
    lines = [
        # The term of a syntax error is left to the implementation.
        "run(G, R) :- catch(G, E, true), ( var(E) -> R = yes ; E = error(syntax_error(_), _) -> R = error(syntax_error) "
        "; E = error(F, _) -> R = error(F) ; R = ball(E) ).",
    ]
    for q in range(40):
        gen = Gen(rng)
        goal = gen.goal()
        vs = sorted(set(re.findall(r"\bV\d+\b", goal)), key=lambda v: int(v[1:]))
        lines.append(f"answer(q{q}, [{', '.join(vs)}]-R) :- run({goal}, R).")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: random_term_errors.py SEED OUTPUT.pl")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(program(int(sys.argv[1])))
