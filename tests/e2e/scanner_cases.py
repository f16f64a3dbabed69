"""Another program's brief hold on the download's files (what an on-access
virus scanner does), the hand-over's check off the UI thread, and the status
texts as the program itself records each change in its support log."""

import datetime
import os
import subprocess
import time

import expected
import update_cases
from checks import Checks
from download_cases import (DESKTOP, _check_close, _close_and_wait_exit, _require_end, _texts)
from driver import ID_BTN_DOWNLOAD, ID_PANEL_DOWNLOAD_SIZE, ID_RB_C_DRIVE
from fixture import REPO, dist_address
from log_cases import log_folder, read_log
from reply_server import Reply
from session import HarnessError, stop_process, wait_until

PROGRAM_FOLDER = ("プログラム フォルダ",)
# Large enough that the hand-over's check of it takes seconds under Wine.
HAND_OVER_PACKAGE_MIB = 512
STATUS_LINE = "qiro_download: status: "


def _log_texts(folder):
    """The support log's lines so far (without their time stamps)."""
    path = os.path.join(folder, "qiro_download.log")
    if not os.path.isfile(path):
        return []
    return read_log(path, Checks())


def _holding(texts, *parts):
    return [t for t in texts if all(p.lower() in t.lower() for p in parts)]


def _start_holder(fx, windows_path, hold_ms, wait_s=120):
    """Starts the holder on a file: it opens the file (read sharing only) the
    moment the program's own handle closes, for `hold_ms`. Returns
    (process, output path)."""
    holder = os.path.join(fx.build_dir, "tests", "e2e", "qiro_e2e_holder.exe")
    output = os.path.join(fx.work, "holder.log")
    process = fx.session.start([holder, windows_path, str(hold_ms), str(wait_s)], output)
    fx.on_exit("stopping the holder", lambda: stop_process(process))
    fx.log(f"holder on {windows_path} for {hold_ms} ms (Linux pid {process.pid})")
    return process, output


def _holder_output(path):
    with open(path, "rb") as out:
        return out.read().decode(errors="replace")


def _desktop_download(fx):
    """A desktop destination, the program copied into a folder of the case's
    own, the demo package served. Returns (paths, script, other script, program)."""
    desktop = fx.redirect_desktop(*DESKTOP)
    program = fx.install_program_copy(*PROGRAM_FOLDER)
    program_folder = fx.session.windows_path(os.path.dirname(program)) + "\\"
    fx.publish(fx.demo_package)
    paths = expected.layout(desktop)
    return paths, paths["download"] + "\\update.bat", program_folder + "update.bat", program, desktop


def scanner_hold(seconds):
    def case(fx):
        """The partial file held for a moment right after the transfer
        closed it: the move into place waits, and the package installs."""
        folder = log_folder(fx)
        paths, script, other_script, program, desktop = _desktop_download(fx)
        fx.serve()
        partial = paths["package"] + ".partial"
        holder, output = _start_holder(fx, partial, seconds * 1000)
        fx.start_program(program)
        update_cases.download_and_install(fx, paths, script, other_script, fx.demo_package, fx.demo_files,
                                          root=desktop)
        holder.wait(timeout=30)
        texts = _log_texts(folder)
        fx.log(f"holder: {_holder_output(output)}")
        checks = Checks()
        checks.true("the holder held the partial file", '"held_after_ms"' in _holder_output(output),
                    _holder_output(output))
        checks.true("the wait began, naming the file and the error",
                    _holding(texts, "putting the checked package in place: ", partial, "(code 32)",
                             "waiting up to 30000 ms"), str(texts))
        checks.true("the file was let go", _holding(texts, "putting the checked package in place: the file was "
                                                           "let go after"), str(texts))
        checks.done()
    return case


def case_scanner_hold_past_the_bound(fx):
    """Held for 40 s, longer than the 30 s a step waits: the attempt fails
    (the log names the file, the error and the wait), nothing stands under
    the package's name, and a click after the hold ends installs."""
    folder = log_folder(fx)
    paths, script, other_script, program, desktop = _desktop_download(fx)
    fx.serve()
    partial = paths["package"] + ".partial"
    holder, output = _start_holder(fx, partial, 40000)
    fx.start_program(program)
    trace = fx.trace(90, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR, expected.STATUS_DONE],
                     until_enabled=True, quiet=True)
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    texts = _log_texts(folder)
    checks = Checks()
    checks.true("the wait began, naming the file and the error",
                _holding(texts, "putting the checked package in place: ", partial, "(code 32)",
                         "waiting up to 30000 ms"), str(texts))
    checks.true("the wait gave up at the bound",
                _holding(texts, "putting the checked package in place: still held after 30", "giving up"),
                str(texts))
    checks.true("the done text never showed", expected.STATUS_DONE not in _texts(trace), str(_texts(trace)))
    checks.true("nothing under the package's name", not os.path.exists(fx.linux_path(paths["package"])))
    checks.done()
    holder.wait(timeout=40)
    fx.log(f"holder: {_holder_output(output)}")
    update_cases.download_and_install(fx, paths, script, other_script, fx.demo_package, fx.demo_files, root=desktop)


def case_scanner_close_during_wait(fx):
    """A close while the move waits for the holder: the window goes at once."""
    folder = log_folder(fx)
    paths, _, _, program, _ = _desktop_download(fx)
    fx.serve()
    _start_holder(fx, paths["package"] + ".partial", 40000)
    fx.start_program(program)
    fx.driver.click(ID_BTN_DOWNLOAD)
    wait_until(lambda: _holding(_log_texts(folder), "waiting up to 30000 ms"), 40, "the wait for the held file")
    closed = _close_and_wait_exit(fx)
    checks = Checks()
    _check_close(checks, closed)
    checks.true("the wait ended with the close", _holding(_log_texts(folder), "the window is closing"),
                str(_log_texts(folder)))
    checks.done()


def _hand_over_elsewhere(fx):
    """A desktop download while c:\\qiro_plakor holds a large signed package
    of the publisher's, and C: clicked during the transfer: the hand-over
    must check C:'s package, which this run never checked. Returns
    (log folder, the program's folder, the console windows before)."""
    folder = log_folder(fx)
    fx.redirect_desktop(*DESKTOP)
    product = fx.clean_c_product()
    os.makedirs(os.path.join(product, "_download"))
    large = os.path.join(product, "_download", "qiro_plakor.exe")
    subprocess.run([os.path.join(REPO, "bench", "make_signed_package.sh"), fx.build_dir, str(HAND_OVER_PACKAGE_MIB),
                    "demo_publisher", large], check=True, stdout=subprocess.DEVNULL, timeout=600)
    program = fx.install_program_copy(*PROGRAM_FOLDER)
    size = os.path.getsize(fx.publish(fx.demo_package))
    # Slow enough for the click on C: while the body arrives.
    fx.serve(limit_rate=str(max(4096, size // 4)))
    fx.start_program(program)
    consoles_before = set(fx.console_windows())
    fx.driver.click(ID_BTN_DOWNLOAD)
    wait_until(lambda: fx.driver.text(ID_PANEL_DOWNLOAD_SIZE) == expected.status_size(size), 20, "the size text")
    fx.driver.select(ID_RB_C_DRIVE)
    return folder, os.path.dirname(program), consoles_before


CHECKING_C = "update: checking the package again before its script runs: c:\\qiro_plakor\\_download\\qiro_plakor.exe"


def case_close_during_hand_over_check(fx):
    """A close while the hand-over checks a large package this run never
    checked: the window goes within 1 s, the program within 2 s, and no
    script is written or started."""
    folder, program_folder, consoles_before = _hand_over_elsewhere(fx)
    wait_until(lambda: _holding(_log_texts(folder), CHECKING_C), 60, "the hand-over's check of C:'s package")
    # Into the check (1.5 s for 512 MiB here), which the next check confirms.
    time.sleep(0.2)
    at_close = _log_texts(folder)
    closed = _close_and_wait_exit(fx)
    time.sleep(1.0)
    checks = Checks()
    _check_close(checks, closed)
    after_check = at_close[at_close.index(_holding(at_close, CHECKING_C)[0]) + 1:]
    checks.equal("the check had not ended at the close", _holding(after_check, "package signature:"), [])
    checks.true("no update script written", not os.path.exists(os.path.join(program_folder, "update.bat")))
    checks.equal("no console started", [w for w in fx.console_windows() if w not in consoles_before], [])
    checks.equal("no script started", _holding(_log_texts(folder), "update script started"), [])
    checks.done()


def _stamped_lines(folder):
    with open(os.path.join(folder, "qiro_download.log"), "rb") as log:
        return log.read().decode("utf-8", errors="replace").splitlines()


def _seconds_between(lines, first, then):
    """Seconds from the first line holding `first` to the next holding `then`."""
    def stamp(line):
        return datetime.datetime.strptime(line[:23].lstrip("\ufeff"), "%Y-%m-%d %H:%M:%S.%f")
    start = next(i for i, line in enumerate(lines) if first.lower() in line.lower())
    end = next(i for i in range(start, len(lines)) if then in lines[i])
    return (stamp(lines[end]) - stamp(lines[start])).total_seconds()


def case_window_answers_during_hand_over(fx):
    """The window answers WM_NULL within 100 ms throughout the hand-over of
    a 512 MiB package (checked off the UI thread) until it ends."""
    folder, _, _ = _hand_over_elsewhere(fx)
    answers = fx.driver.responsive(120)
    fx.log(f"responsiveness: {answers}")
    lines = _stamped_lines(folder)
    fx.log(f"the hand-over's check of {HAND_OVER_PACKAGE_MIB} MiB took "
           f"{_seconds_between(lines, CHECKING_C, 'package release:'):.2f} s")
    texts = _log_texts(folder)
    checks = Checks()
    checks.true("the hand-over checked C:'s package", _holding(texts, CHECKING_C), str(texts))
    checks.true("the script started", _holding(texts, "update script started: process id"), str(texts))
    checks.true("the window went at the end", answers["gone"], str(answers))
    checks.true("asked throughout", answers["samples"] > 50, str(answers))
    checks.equal("asks unanswered within 100 ms", answers["unanswered"], 0)
    checks.done()


def _ok(body):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body


def status_record(kind):
    def case(fx):
        """The status texts in the order the program showed them, each
        change from the program's own log line (a poll can miss a short
        check's text): "ダウンロード完了" only after the check passed, never
        for a failure."""
        folder = log_folder(fx)
        fx.redirect_desktop(*DESKTOP)
        with open(fx.demo_package, "rb") as package:
            signed = package.read()
        with open(fx.signed_package("refused/other_publisher"), "rb") as package:
            refused = package.read()
        host, port = dist_address(fx.build_dir)
        moved = f"http://{host}:{port}{expected.PACKAGE_PATH}?moved=1"
        body = b"<html>moved</html>"
        redirect = (f"HTTP/1.1 302 Found\r\nLocation: {moved}\r\nContent-Length: {len(body)}\r\n"
                    "Connection: close\r\n\r\n").encode("ascii") + body
        cut_off = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(signed) + signed[:len(signed) // 2]
        replies, end, want = {
            "success": ([Reply(_ok(signed))], expected.STATUS_DONE,
                        [expected.STATUS_STARTED, expected.status_size(len(signed)), expected.STATUS_CHECKING,
                         expected.STATUS_DONE]),
            "refused": ([Reply(_ok(refused))], expected.STATUS_ERROR,
                        [expected.STATUS_STARTED, expected.status_size(len(refused)), expected.STATUS_CHECKING,
                         expected.STATUS_ERROR]),
            "reset": ([Reply(cut_off, then="reset", pause=1.0)], expected.STATUS_ERROR, None),
            "redirect_to_refused": ([Reply(redirect), Reply(_ok(refused))], expected.STATUS_ERROR, None),
        }[kind]
        fx.serve_replies(replies)
        fx.start_program()
        trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[end], until_enabled=end == expected.STATUS_ERROR,
                         quiet=True)
        _require_end(trace, end, fx)
        if end == expected.STATUS_DONE:
            fx.wait_program_exit(10)
        shown = [t[len(STATUS_LINE):] for t in _log_texts(folder) if t.startswith(STATUS_LINE)]
        fx.log(f"statuses recorded by the program: {shown}")
        checks = Checks()
        checks.true("the attempt's statuses recorded", shown[:1] == [expected.STATUS_STARTED], str(shown))
        if want is not None:
            checks.equal("status texts", shown, want)
        else:
            checks.equal("the last status", shown[-1:], [end])
        if end == expected.STATUS_ERROR:
            checks.true("no failure shows the done text", expected.STATUS_DONE not in shown, str(shown))
        if kind == "reset":
            checks.true("a transfer cut short is never checked", expected.STATUS_CHECKING not in shown, str(shown))
        if kind == "redirect_to_refused":
            checks.equal("the check ran once, right before the error", shown[-2:],
                         [expected.STATUS_CHECKING, expected.STATUS_ERROR])
            checks.equal("checked once", shown.count(expected.STATUS_CHECKING), 1)
        checks.done()
    return case


CASES = {
    "scanner_hold_1s": scanner_hold(1),
    "scanner_hold_3s": scanner_hold(3),
    "scanner_hold_past_the_bound": case_scanner_hold_past_the_bound,
    "scanner_close_during_wait": case_scanner_close_during_wait,
    "close_during_hand_over_check": case_close_during_hand_over_check,
    "window_answers_during_hand_over": case_window_answers_during_hand_over,
    "status_record_success": status_record("success"),
    "status_record_refused": status_record("refused"),
    "status_record_reset": status_record("reset"),
    "status_record_redirect_to_refused": status_record("redirect_to_refused"),
}
