"""Collects every mismatch of a case before failing, so that one run shows
all that is wrong with the window, not only the first thing."""

from session import HarnessError


class Checks:
    def __init__(self):
        self.problems = []

    def equal(self, what, have, want):
        if have == want:
            return
        if isinstance(have, bytes) and isinstance(want, bytes):
            at = next((i for i, (a, b) in enumerate(zip(have, want)) if a != b), min(len(have), len(want)))
            self.problems.append(f"{what}: {len(have)} bytes where {len(want)} were expected, first difference at "
                                 f"offset {at}: expected {want[max(0, at - 24):at + 24]!r}, "
                                 f"got {have[max(0, at - 24):at + 24]!r}")
            return
        self.problems.append(f"{what}: expected {want!r}, got {have!r}")

    def true(self, what, condition, detail=""):
        if not condition:
            self.problems.append(f"{what}{': ' + detail if detail else ''}")

    def done(self):
        if self.problems:
            raise HarnessError(f"{len(self.problems)} problem(s):\n  " + "\n  ".join(self.problems))
