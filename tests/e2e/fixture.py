"""Per-case set-up around the real program: folders, nginx, the redirected
desktop, the d: drive, the program's own process, its console, screenshots;
everything undone in reverse order when the case ends, pass or fail."""

import filecmp
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import time

import expected
from driver import Driver
from reply_server import ReplyServer
from session import HarnessError, WineRaceLost, WineSession, stop_process, wait_until

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "nginx"))
from nginx_server import NginxError, NginxServer, port_is_free  # noqa: E402

SHELL_FOLDERS_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
USER_SHELL_FOLDERS_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
DESKTOP_SETTINGS_KEY = "HKCU\\Control Panel\\Desktop"


def dist_address(build_dir):
    """(host, port) of the distribution server that this build talks to."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"QIRO_DIST_HOST:STRING=(.*)$", line.strip())
            if match:
                host, _, port = match.group(1).partition(":")
                return host, int(port or 80)
    raise HarnessError(f"{build_dir}/CMakeCache.txt does not name QIRO_DIST_HOST")


def files_under(root):
    """Relative paths of every file below root, sorted."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


class CaseFixture:
    def __init__(self, build_dir, name):
        self.build_dir = os.path.abspath(build_dir)
        self.name = name
        self.session = WineSession(self.build_dir)
        self.driver = Driver(self.session, os.path.join(self.build_dir, "tests", "e2e", "qiro_e2e_driver.exe"))
        self.exe = os.path.join(self.build_dir, "app", "qiro_download.exe")
        # The build checks packages by their publisher's signature: the
        # demo release it serves is the demo package signed by the demo
        # publisher (tools/pki), a second release beside it.
        self.signed_packages = os.path.join(self.build_dir, "demo", "signed")
        self.demo_package = self.signed_package("v1")
        self.demo_files = os.path.join(REPO, "tools", "demo_package", "files")
        self.demo_package_v2 = self.signed_package("v2")
        self.demo_files_v2 = os.path.join(REPO, "tools", "demo_package", "files_v2")
        self.work = os.path.join(self.build_dir, "e2e", "work", name)
        self.artifacts = os.path.join(self.build_dir, "e2e", "artifacts", name)
        # Folders that the program reaches: under drive_c, so that Windows
        # paths are plain C:\ paths as on a real machine.
        self.wine_root = os.path.join(self.session.drive_c, "e2e", name)
        self.doc_root = os.path.join(self.work, "www")
        self.program = None
        self.program_pid = None   # the Windows process id of the program
        self.not_children = set()  # processes that named its id as parent before it started
        self.program_log = os.path.join(self.work, "program.log")
        self.nginx = None
        self.last_trace = None
        self._cleanups = []

    # Lifetime -------------------------------------------------------------

    def __enter__(self):
        for folder in (self.work, self.artifacts, self.wine_root):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        os.makedirs(os.path.dirname(os.path.join(self.doc_root, expected.PACKAGE_PATH.lstrip("/"))))
        for path, what in ((self.exe, "the program"), (self.driver.exe_path, "the driver"),
                           (self.demo_package, "the demo package")):
            if not os.path.isfile(path):
                raise HarnessError(f"{what} is missing: {path} (build the windows preset first)")
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc is not None:
            self.report_failure()
        errors = []
        while self._cleanups:
            what, action = self._cleanups.pop()
            try:
                action()
            except Exception as error:  # keep undoing the rest
                errors.append(f"{what}: {error}")
                # Also after a failure, which would hide it: a process left
                # running spoils the cases that follow in the prefix.
                self.log(f"clean-up failed: {what}: {error}")
        if errors and exc is None:
            raise HarnessError("clean-up failed: " + "; ".join(errors))
        if exc is None:
            self.assert_program_never_crashed()
        return False

    def assert_program_never_crashed(self):
        """Under Wine a crashed program may still end with status 0: what
        Wine writes about the crash to the program's output tells."""
        if not os.path.exists(self.program_log):
            return
        with open(self.program_log, "rb") as log:
            output = log.read().decode(errors="replace")
        crash = output.find("Unhandled")
        if crash >= 0:
            raise HarnessError(f"the program crashed: {output[max(0, crash - 200):crash + 600]}")

    def signed_package(self, name):
        """A package that the build signed with its test certificates:
        v1, v2, expired_timestamped or refused/<why>."""
        return os.path.join(self.signed_packages, *name.split("/"), "qiro_plakor.exe")

    def on_exit(self, what, action):
        self._cleanups.append((what, action))

    def log(self, message):
        print(f"[{self.name}] {message}", flush=True)

    def report_failure(self):
        """Everything that helps to see why a case failed."""
        self.log("FAILED; state of the program and servers follows")
        if self.program is not None and self.program.poll() is None:
            try:
                answer = self.driver.call("dump", check=False, timeout=20)
                self.log(f"window dump: {answer}")
            except Exception as error:
                self.log(f"window dump failed: {error}")
        if self.last_trace is not None:
            self.log(f"last trace: {self.last_trace}")
        try:
            self.log(f"processes: {self.driver.processes()}")
        except Exception as error:
            self.log(f"process list failed: {error}")
        if self.nginx is not None:
            self.log(f"nginx access log:\n{self.nginx.access_log()}")
        if self.program is not None:
            self.log(f"program status: {self.program.poll()}")
        try:
            # The program's own account of the steps it took.
            with open(os.path.join(self.support_log_folder(), "qiro_download.log"), "rb") as log:
                lines = log.read().decode("utf-8", errors="replace").splitlines()
            self.log("support log, last lines:\n" + "\n".join(lines[-30:]))
        except Exception as error:
            self.log(f"support log not read: {error}")
        if os.path.exists(self.program_log):
            with open(self.program_log, "rb") as log:
                self.log(f"program output: {log.read()[-2000:].decode(errors='replace')}")

    # The test prefix ------------------------------------------------------

    def change_registry(self, what, changes):
        """Applies `changes`, (key, name, type, data) each, below HKCU (data
        None deletes the value); what stood there before comes back when the
        case ends. Three driver runs in all, whatever the number of values."""
        ops = []
        for key, name, _, _ in changes:
            ops += ["get", key, name]
        saved = self.driver.registry(*ops)

        def restore():
            undo = []
            for (key, name, _, _), value in zip(changes, saved):
                undo += ["delete", key, name] if value is None else ["set", key, name, value["type"], value["data"]]
            self.driver.registry(*undo)
        self.on_exit(what, restore)
        ops = []
        for key, name, kind, data in changes:
            ops += ["delete", key, name] if data is None else ["set", key, name, kind, data]
        self.driver.registry(*ops)

    def set_display_dpi(self, dpi):
        """Sets the display scale that programs started from now on see
        (96 is 100 %); the earlier value comes back when the case ends."""
        self.change_registry("restoring the display scale",
                             [(DESKTOP_SETTINGS_KEY, "LogPixels", "REG_DWORD", str(dpi))])
        self.log(f"display at {dpi} DPI")

    def redirect_desktop(self, *folder_names):
        """Points the user's desktop at a new folder below this case's
        folder; returns its Windows path. Restored when the case ends."""
        linux = os.path.join(self.wine_root, *folder_names)
        os.makedirs(linux, exist_ok=True)
        windows = self.session.windows_path(linux)
        self.change_registry("restoring the desktop folder",
                             [(USER_SHELL_FOLDERS_KEY, "Desktop", "REG_EXPAND_SZ", windows),
                              (SHELL_FOLDERS_KEY, "Desktop", "REG_SZ", windows)])
        return windows

    def clean_c_product(self):
        """c:\\qiro_plakor is removed before the case and after it."""
        folder = self.session.linux_path_of_c("c:\\qiro_plakor")
        shutil.rmtree(folder, ignore_errors=True)
        self.on_exit("removing c:\\qiro_plakor", lambda: shutil.rmtree(folder, ignore_errors=True))
        return folder

    def map_drive_d(self):
        """Maps d: to a folder of this case for the case's duration."""
        folder = os.path.join(self.work, "d_drive")
        self.session.map_drive_d(folder)
        self.on_exit("unmapping d:", self.session.unmap_drive_d)
        return folder

    def install_program_copy(self, *folder_names):
        """Copies the program into a folder of ours (whose name may hold
        spaces); returns the copy's Linux path."""
        folder = os.path.join(self.wine_root, *folder_names)
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "qiro_download.exe")
        shutil.copyfile(self.exe, copy)
        return copy

    def linux_path(self, windows_path):
        """Linux path of a C:, D: or Z: path that this case uses."""
        drive, rest = windows_path[:2].lower(), [p for p in windows_path[2:].split("\\") if p]
        if drive == "c:":
            return os.path.join(self.session.drive_c, *rest)
        if drive == "d:":
            return os.path.join(os.path.realpath(self.session.drive_d_link), *rest)
        if drive == "z:":
            return os.path.join("/", *rest)
        raise ValueError(windows_path)

    # The server -----------------------------------------------------------

    def publish(self, source=None, data=None):
        """Puts a package (a file or bytes) at the package path of the server's folder."""
        target = os.path.join(self.doc_root, expected.PACKAGE_PATH.lstrip("/"))
        if source is not None:
            shutil.copyfile(source, target)
        else:
            with open(target, "wb") as out:
                out.write(data)
        return target

    def serve(self, limit_rate=None, tls_listeners=(), redirect=None, ranges=True, port=None):
        """nginx on the build's distribution address (or on `port` of
        127.0.0.1), serving this case's folder (or, with `redirect`, moving
        every path there), and on each of `tls_listeners`
        (nginx_server.TlsListener) over TLS; `ranges` False ignores every
        Range."""
        host, dist_port = dist_address(self.build_dir)
        port = port or dist_port
        if host not in ("127.0.0.1", "localhost"):
            raise HarnessError(f"this build talks to {host}:{port}; the end-to-end tests need a loopback server")
        if not port_is_free("127.0.0.1", port):
            # Someone else's server; it may be about to stop. Not ours to end.
            self.log(f"127.0.0.1:{port} is in use; waiting up to 30 s for it to become free")
            try:
                wait_until(lambda: port_is_free("127.0.0.1", port), 30, f"127.0.0.1:{port} to become free", 0.5)
            except HarnessError:
                pass
        self.nginx = NginxServer(os.path.join(self.work, "nginx"), port, self.doc_root, host="127.0.0.1",
                                 limit_rate=limit_rate, tls_listeners=tls_listeners, redirect=redirect,
                                 ranges=ranges)
        try:
            self.nginx.start()
        except NginxError as error:
            self.nginx = None
            raise HarnessError(str(error)) from None
        self.on_exit("stopping nginx", self.nginx.stop)
        tls_ports = "".join(f", TLS on {listener.port}" for listener in tls_listeners)
        self.log(f"nginx (pid {self.nginx.pid}) serves {self.doc_root} on 127.0.0.1:{port}{tls_ports}")
        return self.nginx

    def listen_without_answering(self):
        """Listens on the build's distribution address and never answers: the
        listen queue is full, so the program's SYNs go unanswered, as with an
        overloaded or firewalled server (Linux drops a SYN for a listener whose
        queue is full). Closed when the case ends."""
        host, port = dist_address(self.build_dir)
        if not port_is_free("127.0.0.1", port):
            wait_until(lambda: port_is_free("127.0.0.1", port), 30, f"127.0.0.1:{port} to become free", 0.5)
        sockets = []

        def close_all():
            for s in sockets:
                s.close()
        self.on_exit("closing the listener that never answers", close_all)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sockets.append(listener)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(0)
        for _ in range(16):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", port))
            # A queued connect completes at once on loopback.
            if not select.select([], [filler], [], 1.0)[1]:
                # Unanswered: the queue is full. This one goes, so that the
                # only SYN left waiting for this port is the program's.
                filler.close()
                self.log(f"127.0.0.1:{port} listens with a full queue")
                return port
            sockets.append(filler)
        raise HarnessError(f"the listen queue of 127.0.0.1:{port} never filled up")

    @staticmethod
    def connects_waiting(port):
        """How many connects to 127.0.0.1:PORT wait for an answer to their SYN
        (SYN-SENT in the kernel's table; a Wine program's sockets are Linux
        sockets)."""
        wanted = f"0100007F:{port:04X}"
        count = 0
        with open("/proc/net/tcp", encoding="ascii") as table:
            for line in table.readlines()[1:]:
                fields = line.split()
                if fields[2] == wanted and fields[3] == "02":
                    count += 1
        return count

    def serve_replies(self, replies):
        """Serves the given reply_server.Reply objects, in order, on the
        build's distribution address instead of nginx."""
        host, port = dist_address(self.build_dir)
        # The server binds with SO_REUSEADDR, so connections of earlier cases
        # waiting out TIME_WAIT do not matter; only a listener does.
        server = ReplyServer("127.0.0.1", port, replies)
        deadline = time.monotonic() + 30
        while True:
            try:
                server.start()
                break
            except OSError as error:
                if time.monotonic() > deadline:
                    raise HarnessError(f"cannot listen on 127.0.0.1:{port}: {error}") from None
                time.sleep(0.5)
        self.on_exit("stopping the reply server", server.stop)
        self.log(f"reply server serves {len(replies)} scripted replies on 127.0.0.1:{port}")
        return server

    # The program ----------------------------------------------------------

    def start_program(self, exe=None, locale=None):
        exe = exe or self.exe
        started = time.time()
        self.program = self.session.start([exe], self.program_log, locale=locale, cwd=self.work)
        process = self.program
        self.on_exit("stopping the program", lambda: stop_process(process))
        try:
            answer = self.driver.wait_window(30)
        except HarnessError as error:
            code = process.poll()
            if code is None or os.path.getsize(self.program_log) != 0 or self.support_log_written_since(started):
                raise
            # Seen once in some thousand starts under Wine 8: the process is
            # gone before its window, with no output and no line in its log,
            # where a program that cannot make its window logs why and a
            # crash leaves Wine's report. Wine ends other processes so too
            # (see Driver.call).
            raise WineRaceLost(f"the program ended with status {code} before its window appeared, "
                               "with no output and no line in its log") from error
        self.program_pid = answer["pid"]
        pid = self.program_pid
        # Wine hands out process ids again: a system process (services.exe)
        # may name an earlier process of the same id as its parent. The
        # program starts nothing before its window, so whatever names it as
        # parent now is not its child.
        not_children = {p["pid"] for p in self.driver.processes() if p["parent"] == pid}
        self.not_children = not_children
        # Whatever the program started (the script's console, the package it
        # runs) ends with the case, found by the parent ids it named; a
        # process that cannot be ended fails the case.
        self.on_exit("ending the processes the program started",
                     lambda: self._end_started_by(process, pid, not_children))
        self.log(f"program started (Linux pid {process.pid}, Windows pid {pid}) after {answer['waited_ms']} ms")
        return answer

    def _end_started_by(self, process, pid, not_children):
        # Once the program has ended, its id may be another process's: only
        # its descendants are ended then, never what holds the id now.
        killed = self.driver.kill_tree(pid, include_root=process.poll() is None, spare=sorted(not_children))
        if killed:
            self.log(f"ended processes of Windows pid {pid}'s tree: {killed}")

    def support_log_folder(self):
        """The Linux path of %LOCALAPPDATA%\\qiro_download in the test prefix."""
        # Asked of Wine itself: the registry names the folder only once a
        # program has looked it up.
        echoed = self.session.run(["cmd.exe", "/c", "echo", "%LOCALAPPDATA%"]).stdout.decode("ascii").strip()
        if not echoed.lower().startswith("c:\\"):
            raise HarnessError(f"the test prefix names no local application data folder on c: ({echoed!r})")
        return self.session.linux_path_of_c(echoed + "\\qiro_download")

    def support_log_written_since(self, when):
        log = os.path.join(self.support_log_folder(), "qiro_download.log")
        return os.path.isfile(log) and os.path.getmtime(log) >= when - 1

    def wait_program_exit(self, timeout):
        """Waits for the program to end; returns (exit code, seconds waited)."""
        started = time.monotonic()
        try:
            code = self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise HarnessError(f"the program did not end within {timeout} s") from error
        return code, time.monotonic() - started

    def assert_program_running(self, why):
        if self.program.poll() is not None:
            raise HarnessError(f"the program ended (status {self.program.returncode}) {why}")

    def children_of_program(self):
        return [p for p in self.driver.processes()
                if p["parent"] == self.program_pid and p["pid"] not in self.not_children]

    def trace(self, seconds, **options):
        self.last_trace = self.driver.trace(seconds, **options)
        return self.last_trace

    # The display ----------------------------------------------------------

    def xdotool(self, *args, check=True, timeout=20):
        done = subprocess.run(["xdotool", *[str(a) for a in args]], env=self.session.env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        if check and done.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(map(str, args))} failed: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode(errors="replace")

    def x_geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def x_windows_of_class(self, class_name):
        """X windows of a Wine program (WM_CLASS is its exe name), larger than
        the 1x1 helper windows Wine keeps per process."""
        out = self.xdotool("search", "--classname", class_name, check=False)
        windows = []
        for line in out.split():
            try:
                geometry = self.x_geometry(line)
            except HarnessError:
                continue  # gone meanwhile
            if geometry[2] > 1 and geometry[3] > 1:
                windows.append((line, geometry))
        return windows

    def console_windows(self):
        return [w for w, _ in self.x_windows_of_class("conhost.exe")]

    def pointer_click_control(self, control_id, dump, clicks=1):
        """Clicks (or double-clicks) a control with the real X pointer, at its centre."""
        candidates = [(w, g) for w, g in self.x_windows_of_class("qiro_download.exe")]
        width, height = dump["client_width"], dump["client_height"]
        outer = dump["window_rect"]
        for window, (x, y, w, h) in candidates:
            if (w, h) == (width, height):
                origin = (x, y)       # no window manager: the X window is the client area
            elif (w, h) == (outer["width"], outer["height"]):
                origin = (x + dump["client_screen_left"] - outer["left"], y + dump["client_screen_top"] - outer["top"])
            else:
                continue
            control = next(c for c in dump["controls"] if c["id"] == control_id)
            rect = control["rect"]
            px = origin[0] + rect["left"] + rect["width"] // 2
            py = origin[1] + rect["top"] + rect["height"] // 2
            self.xdotool("mousemove", px, py, "click", "--repeat", clicks, "--delay", 80, 1)
            self.log(f"pointer {clicks} click(s) at ({px}, {py}) on X window {window} for control {control_id}")
            return (px, py)
        raise HarnessError(f"no X window of the program matches its client area; candidates: {candidates}")

    def screenshot(self, name):
        """ImageMagick's capture of the whole display, as a test artefact."""
        path = os.path.join(self.artifacts, name)
        done = subprocess.run(["import", "-window", "root", path], env=self.session.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise HarnessError(f"import failed: {done.stderr.decode(errors='replace')}")
        self.log(f"screenshot {path}")
        return path

    def bmp_to_png(self, bmp_path, png_name):
        png = os.path.join(self.artifacts, png_name)
        subprocess.run(["convert", bmp_path, png], check=True, capture_output=True, timeout=60)
        os.remove(bmp_path)
        self.log(f"screenshot {png}")
        return png

    # Files ----------------------------------------------------------------

    def assert_demo_files_installed(self, target_folder, files=None):
        """The product folder holds every file of the demo package (or of the
        given tree), byte for byte."""
        files = files or self.demo_files
        want = files_under(files)
        have = set(files_under(target_folder))
        missing = [f for f in want if f not in have]
        if missing:
            raise HarnessError(f"not installed in {target_folder}: {missing}; found {sorted(have)}")
        differing = [f for f in want
                     if not filecmp.cmp(os.path.join(files, f), os.path.join(target_folder, f), shallow=False)]
        if differing:
            raise HarnessError(f"installed files differ from the package's: {differing}")
