"""What the FlatZinc runners share: the options --only and BUILD_DIR, and
the build's mzn-lorvika with its solver configuration made visible to
minizinc (MZN_SOLVER_PATH)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def parse(parser):
    """Adds --only and BUILD_DIR to the parser, parses the command line and
    returns (arguments, path of mzn-lorvika)."""
    parser.add_argument("--only", default="")
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    os.environ["MZN_SOLVER_PATH"] = os.path.join(build, "share", "minizinc", "solvers")
    return a, os.path.join(build, "bin", "mzn", "mzn-lorvika")
