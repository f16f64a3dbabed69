"""Runs the Win32 driver (qiro_e2e_driver.exe) in the session's prefix and
reads its one-line JSON answers."""

import json

from session import HarnessError

# Child identifiers of the main window's controls (the program's contract).
ID_LABEL1 = 1011
ID_LABEL2 = 1012
ID_LABEL3 = 1013
ID_BEVEL1 = 1014
ID_LABEL4 = 1015
ID_RB_DESKTOP = 1016
ID_LABEL5 = 1017
ID_LABEL6 = 1018
ID_RB_C_DRIVE = 1019
ID_RB_D_DRIVE = 1020
ID_BTN_DOWNLOAD = 1021
ID_BTN_PROG_UPDATE = 1022
ID_PANEL_DOWNLOAD_SIZE = 1023
ID_PROGRESS_BAR1 = 1024
ID_MEMO_BAT = 1025


# Commands that change nothing a second run would change again: run once
# more when Wine ended the first before it wrote a byte (see Driver.call).
REPEATABLE_COMMANDS = {"registry", "processes", "dump", "text", "wait-window", "wait-text", "wait-exit",
                       "code-pages", "probe", "screenshot", "kill-tree", "accessible", "tooltip"}


class Driver:
    def __init__(self, session, exe_path):
        self.session = session
        self.exe_path = exe_path

    def call(self, *args, timeout=60, check=True):
        command = [self.exe_path, *[str(a) for a in args]]
        done = self.session.run(command, timeout=timeout, check=False)
        if (done.returncode == 1 and not done.stdout and not done.stderr and str(args[0]) in REPEATABLE_COMMANDS):
            # Seen under Wine 8, rarely (once in a whole end-to-end run, and
            # once for a unit test program): a process ends at once with
            # status 1 and no output at all, where the driver always answers
            # a line, even for an error. The cause is not known.
            print(f"driver {args[0]}: ended with status 1 before it wrote anything; running it again", flush=True)
            done = self.session.run(command, timeout=timeout, check=False)
        lines = done.stdout.decode("ascii", errors="replace").strip().splitlines()
        if not lines:
            raise HarnessError(f"driver {' '.join(map(str, args))} printed nothing "
                               f"(status {done.returncode}): {done.stderr.decode(errors='replace')[-2000:]}")
        answer = json.loads(lines[-1])
        if check and not answer.get("ok"):
            raise HarnessError(f"driver {' '.join(map(str, args))}: {answer.get('error')}")
        return answer

    def registry(self, *ops):
        """Runs registry operations below HKCU in one process, in order: get
        KEY NAME, set KEY NAME TYPE DATA, delete KEY NAME. Answers each value
        as it stood before its operation: {"type", "data"} or None."""
        return self.call("registry", *ops)["before"]

    def accessible(self):
        """Every control as oleacc reads it from this process: {id: {name,
        description, role, state}}."""
        return {c["id"]: c for c in self.call("accessible")["controls"]}

    def tooltip(self, control_id):
        """The texts of the tooltips over the control."""
        return self.call("tooltip", control_id)["texts"]

    def wait_window(self, seconds=30):
        return self.call("wait-window", seconds, timeout=seconds + 30)

    def dump(self):
        return self.call("dump")

    def text(self, control_id):
        return self.call("text", control_id)["text"]

    def click(self, control_id):
        return self.call("click", control_id)

    def select(self, control_id):
        return self.call("select", control_id)

    def dblclick(self, control_id):
        return self.call("dblclick", control_id, timeout=60)

    def tab_order(self, presses):
        return self.call("tab-order", presses)["focus_ids"]

    def trace(self, seconds, click=None, until=(), until_enabled=False, shot=None, quiet=False, interval=None,
              close_after_ms=None):
        """close_after_ms closes the window that long after the until
        condition is met and waits up to a minute for the program to end
        (answer["closed"], as close() answers)."""
        args = ["trace", seconds]
        if interval is not None:
            args += ["--interval", interval]
        if click is not None:
            args += ["--click", click]
        for text in until:
            args += ["--until", text]
        if until_enabled:
            args.append("--until-enabled")
        if shot:
            args += ["--shot", shot]
        if quiet:
            args.append("--quiet")
        if close_after_ms is not None:
            args += ["--close-after", close_after_ms]
        return self.call(*args, timeout=seconds + 120 + (close_after_ms or 0) / 1000)

    def close(self, seconds):
        """Closes the window as the close box does and waits up to `seconds`
        for the program to end: {gone_ms, ended_ms, exit_code}, both times
        counted from the close."""
        return self.call("close", seconds, timeout=seconds + 60)["closed"]

    def responsive(self, seconds):
        """Asks the window WM_NULL (100 ms each) until it is hidden or gone:
        {samples, unanswered, first_unanswered_ms, longest_ms, gone, waited_ms}."""
        return self.call("responsive", seconds, timeout=seconds + 60)

    def processes(self):
        return self.call("processes")["processes"]

    def kill_tree(self, pid, include_root=False, spare=()):
        """Ends pid's descendants (and pid itself with include_root), but
        not the processes in spare; answers the pids ended, and raises
        HarnessError naming any that could not be ended."""
        args = ["kill-tree", pid] + (["--include-root"] if include_root else [])
        for other in spare:
            args += ["--spare", other]
        return self.call(*args)["killed"]

    def screenshot(self, windows_path):
        return self.call("screenshot", windows_path)

    def code_pages(self, locale=None):
        done = self.session.run([self.exe_path, "code-pages"], locale=locale)
        return json.loads(done.stdout.decode("ascii").strip().splitlines()[-1])
