"""What the helpers that run a Debian daemon on a loopback port for tests
share: start it in the foreground as one process, wait until it accepts
connections, stop it by its process id, and the pid file their command form
leaves for a later `stop`."""

import os
import signal
import socket
import subprocess
import sys
import time


class DaemonError(RuntimeError):
    pass


class LoopbackDaemon:
    """One daemon process on host:port. Subclasses give `name`, the error
    class to raise and `log_tail()` for the message when the start fails."""

    name = "daemon"
    error = DaemonError

    def __init__(self, work_dir, port, host):
        self.work_dir = os.path.abspath(work_dir)
        self.port = int(port)
        self.host = host
        self.process = None

    @property
    def pid(self):
        return self.process.pid if self.process else None

    def log_tail(self):
        return ""

    def _launch(self, argv, stderr_name, timeout, detach, poll_interval=0.05):
        """Starts `argv` with its output in `stderr_name` and returns its pid
        once the port accepts a connection."""
        with open(os.path.join(self.work_dir, stderr_name), "wb") as stderr:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr,
                                            start_new_session=detach)
        deadline = time.monotonic() + timeout
        while True:
            if self.process.poll() is not None:
                status = self.process.returncode
                self.process = None
                raise self.error(f"{self.name} exited with status {status} at start:\n{self.log_tail()}")
            try:
                with socket.create_connection((self.host, self.port), timeout=1):
                    return self.pid
            except OSError:
                pass
            if time.monotonic() > deadline:
                self.stop()
                raise self.error(f"{self.name} did not accept connections within {timeout} s:\n{self.log_tail()}")
            time.sleep(poll_interval)

    def stop(self):
        if self.process is None:
            return
        process, self.process = self.process, None
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=5)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


def write_pid_file(work_dir, pid):
    with open(os.path.join(os.path.abspath(work_dir), "server.pid"), "w", encoding="ascii") as out:
        out.write(f"{pid}\n")


def stop_by_pid_file(work_dir):
    """Stops the process whose id `write_pid_file` left in work_dir."""
    pid_file = os.path.join(os.path.abspath(work_dir), "server.pid")
    try:
        with open(pid_file, encoding="ascii") as text:
            pid = int(text.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(200):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file)


def start_detached(server):
    """The command form's start: starts `server` in a session of its own,
    leaves its pid file and prints its pid; 1 when it did not start."""
    try:
        pid = server.start(detach=True)
    except DaemonError as error:
        print(f"{server.name}: {error}", file=sys.stderr)
        return 1
    write_pid_file(server.work_dir, pid)
    print(pid)
    return 0
