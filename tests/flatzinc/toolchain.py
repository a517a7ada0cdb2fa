"""What the tests that run models through the MiniZinc toolchain share:
whether the toolchain is there, running a model on a solver, and reading
the solutions and objectives out of what a solver printed."""
import shutil
import subprocess

SEPARATOR = "----------"
SKIP = 77


def missing():
    """Why the toolchain cannot run the comparisons (minizinc, or the gecode
    or lorvika solver, not there), or None."""
    if shutil.which("minizinc") is None:
        return "minizinc is not installed"
    listed = subprocess.run(["minizinc", "--solvers"], capture_output=True, text=True).stdout.lower()
    if "gecode" not in listed or "lorvika" not in listed:
        return "the gecode or the lorvika solver is not registered"
    return None


def run(solver, args, timeout):
    """minizinc --solver SOLVER ARGS: (exit code, output, error output); the
    exit code None when the run outlasts timeout seconds."""
    try:
        done = subprocess.run(["minizinc", "--solver", solver] + list(args), capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return done.returncode, done.stdout, done.stderr


def solutions(out, comments=True):
    """The solutions printed, each the text of its lines (without the status
    lines, and without comment lines unless comments)."""
    blocks, current = [], []
    for line in out.splitlines():
        if line == SEPARATOR:
            blocks.append("\n".join(current))
            current = []
        elif line and not line.startswith("=====") and (comments or not line.startswith("%")):
            current.append(line)
    return blocks


def objective(block, prefix="% objective "):
    """The objective a solution shows in its line that starts with prefix,
    or None."""
    for line in block.splitlines():
        if line.startswith(prefix):
            return int(line[len(prefix):].strip())
    return None
