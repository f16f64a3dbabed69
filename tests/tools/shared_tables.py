"""What the Python tools' tests share: loading a tool as a module from its
path, and reading the case tables in tests/shared that the C++ tests read
too (one case a line, fields separated by '|', blank lines and lines
starting with '#' skipped)."""
import importlib.util


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def case_rows(path):
    """Every case row of the table at `path`, split at each '|'."""
    with open(path, encoding="utf-8") as table:
        lines = [line.rstrip("\n") for line in table]
    return [line.split("|") for line in lines if line and not line.startswith("#")]
