"""The Wine test session of a build folder, as the harness uses it: its
environment, Wine paths, registry values, the d: drive, and processes that the
harness starts and always stops by their process id."""

import os
import shlex
import subprocess
import tempfile
import time


class HarnessError(AssertionError):
    """A case failed; the message says what was expected and what was seen."""


class WineRaceLost(HarnessError):
    """What a case saw is what Wine, where it differs from Windows, may
    bring about by a race that Windows does not have, or by ending a process
    before it ran: run_case runs the case once more, and only a second such
    outcome fails it."""


def stop_process(process, grace=3.0):
    """Ends a process that we started, by its pid: SIGTERM, then SIGKILL."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


class WineSession:
    """Reads BUILD/wine-session/session.env, or the one in
    QIRO_WINE_SESSION_DIR (written by tests/wine/wine-session)."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        session_dir = os.environ.get("QIRO_WINE_SESSION_DIR") or os.path.join(self.build_dir, "wine-session")
        env_file = os.path.join(session_dir, "session.env")
        if not os.path.isfile(env_file):
            raise HarnessError(
                f"no Wine session for {self.build_dir}; start one with "
                f"tests/wine/wine-session start {self.build_dir}")
        self.values = {}
        with open(env_file, encoding="utf-8") as text:
            for line in text:
                line = line.strip()
                if not line.startswith("export "):
                    continue
                name, _, value = line[len("export "):].partition("=")
                parts = shlex.split(value)
                self.values[name] = parts[0] if parts else ""
        for required in ("WINEPREFIX", "DISPLAY"):
            if not self.values.get(required):
                raise HarnessError(f"{env_file} does not set {required}")
        self.prefix = self.values["WINEPREFIX"]
        self.drive_c = os.path.join(self.prefix, "drive_c")

    def env(self, locale=None):
        env = dict(os.environ)
        env.update(self.values)
        if locale:
            env["LC_ALL"] = locale
        return env

    @property
    def display(self):
        return self.values["DISPLAY"]

    def windows_path(self, linux_path):
        """The path under which Wine programs see a Linux path."""
        path = os.path.abspath(linux_path)
        if path == self.drive_c:
            return "C:\\"
        if path.startswith(self.drive_c + os.sep):
            return "C:" + path[len(self.drive_c):].replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def linux_path_of_c(self, windows_path):
        """Linux path of a "c:\\..." path (either letter case)."""
        if windows_path[:2].lower() != "c:":
            raise ValueError(windows_path)
        return os.path.join(self.drive_c, *[p for p in windows_path[2:].split("\\") if p])

    def run(self, args, timeout=60, locale=None, cwd=None, check=True):
        """Runs `wine ARGS...` to its end; returns the CompletedProcess."""
        # Output goes to files, not pipes: a Wine system process that this
        # command happens to (re)start inherits its output handles and lives
        # on, and a pipe would then never reach its end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                process = subprocess.run(["wine", *args], env=self.env(locale), cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, timeout=timeout)
            except subprocess.TimeoutExpired as error:
                raise HarnessError(f"wine {' '.join(args)} did not end within {timeout} s") from error
            out.seek(0)
            err.seek(0)
            done = subprocess.CompletedProcess(process.args, process.returncode, out.read(), err.read())
        if check and done.returncode != 0:
            raise HarnessError(f"wine {' '.join(args)} failed with {done.returncode}: "
                               f"{done.stdout.decode(errors='replace')} {done.stderr.decode(errors='replace')}")
        return done

    def start(self, args, log_path, locale=None, cwd=None):
        """Starts `wine ARGS...` in the background; the caller stops it with stop_process."""
        log = open(log_path, "wb")
        try:
            return subprocess.Popen(["wine", *args], env=self.env(locale), cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log)
        finally:
            log.close()

    # Registry -----------------------------------------------------------

    def reg_query(self, key, name):
        """(type, data) of a value, or None when it does not exist. reg prints
        in the OEM code page (932 in the session); the values read back here
        are Wine's ASCII defaults or our own."""
        done = self.run(["reg", "query", key, "/v", name], check=False)
        if done.returncode != 0:
            return None
        for line in done.stdout.decode("cp932", errors="replace").splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) >= 2 and fields[0].lower() == name.lower() and fields[1].startswith("REG_"):
                return (fields[1], fields[2] if len(fields) > 2 else "")
        return None

    def reg_set(self, key, name, kind, data):
        self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"])

    def reg_delete(self, key, name):
        self.run(["reg", "delete", key, "/v", name, "/f"], check=False)

    # Drives ---------------------------------------------------------------

    @property
    def drive_d_link(self):
        return os.path.join(self.prefix, "dosdevices", "d:")

    def map_drive_d(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.unmap_drive_d()
        os.symlink(os.path.realpath(folder), self.drive_d_link)

    def unmap_drive_d(self):
        for link in (self.drive_d_link, self.drive_d_link + ":"):
            if os.path.islink(link) or os.path.exists(link):
                os.remove(link)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
