"""The download as the window shows it: status texts, button, progress bar,
failures, closing in every phase of a download, and the hidden re-run
command."""

import os
import subprocess
import shutil
import time

import expected
import window_cases
from checks import Checks
from driver import ID_BTN_DOWNLOAD, ID_LABEL4, ID_PANEL_DOWNLOAD_SIZE, ID_RB_D_DRIVE
from fixture import REPO
from session import HarnessError, wait_until

DESKTOP = ("ユーザー 名", "デスク トップ")
# The watcher runs once a second; the program must be gone within two
# seconds of the end text.
EXIT_AFTER_DONE_S = 2.0
# A close never waits on the network: the window goes at once, the program
# within two seconds (of the end of a package check that was running).
WINDOW_GONE_AFTER_CLOSE_MS = 1000
ENDED_AFTER_CLOSE_MS = 2000


def _texts(trace):
    texts = []
    for change in trace["changes"]:
        if not texts or texts[-1] != change["text"]:
            texts.append(change["text"])
    return texts


def _require_end(trace, text, fx):
    last = trace["last"]
    if trace["end"] != "until" or last is None or last["text"] != text:
        raise HarnessError(f"expected the status {text!r}; the trace ended with {trace['end']!r}, "
                           f"texts {_texts(trace)!r}")


def _close_and_wait_exit(fx, closed=None):
    """Closes the window as the user would (unless the driver's trace did so
    already: its answer's "closed") and waits for the program to end, seen from
    Windows (the process object) and from Linux (the Wine process); returns the
    driver's answer: gone_ms, ended_ms (both from the close), exit_code."""
    closed = closed or fx.driver.close(15)
    code, waited = fx.wait_program_exit(15)
    fx.log(f"after WM_CLOSE: window gone after {closed['gone_ms']} ms, program's process ended after "
           f"{closed['ended_ms']} ms (exit code {closed['exit_code']}); Wine process gone {waited:.2f} s later, "
           f"status {code}")
    return closed


def _check_close(checks, closed, ended_within_ms=ENDED_AFTER_CLOSE_MS):
    checks.true(f"window gone within {WINDOW_GONE_AFTER_CLOSE_MS} ms of closing",
                closed["gone_ms"] <= WINDOW_GONE_AFTER_CLOSE_MS, f"{closed['gone_ms']} ms")
    checks.true(f"program ended within {ended_within_ms} ms of closing", closed["ended_ms"] <= ended_within_ms,
                f"{closed['ended_ms']} ms")
    checks.equal("exit code", closed["exit_code"], 0)


def download_status_at(dpi):
    def case(fx):
        """A download started with the real pointer shows the size text,
        moves the bar to the end and ends on the done text with the button
        disabled; then the program goes on to the update and ends. With the
        display at `dpi`, the window and the status texts at that scale."""
        _download_status(fx, dpi)
    return case


def _download_status(fx, dpi):
    desktop = fx.redirect_desktop(*DESKTOP)
    if dpi != expected.DESIGN_DPI:
        fx.set_display_dpi(dpi)
    size = os.path.getsize(fx.publish(fx.demo_package))
    # Slow enough that the size text stays on screen for a few seconds, long
    # enough for a screenshot and a look into the program (probe).
    fx.serve(limit_rate=str(max(4096, size // 8)))
    fx.start_program()
    dump = fx.driver.dump()
    scaled_client = (expected.scaled(expected.CLIENT_WIDTH, dpi), expected.scaled(expected.CLIENT_HEIGHT, dpi))
    if (dump["client_width"], dump["client_height"]) != scaled_client:
        raise HarnessError(f"client area {dump['client_width']}x{dump['client_height']} at {dpi} DPI, "
                           f"expected {scaled_client[0]}x{scaled_client[1]}")
    fx.pointer_click_control(ID_BTN_DOWNLOAD, dump)
    wait_until(lambda: fx.driver.text(ID_PANEL_DOWNLOAD_SIZE) == expected.status_size(size), 20,
               "the size text")
    fx.screenshot("downloading.png")
    fits = Checks()
    window_cases.check_texts_fit(fx.driver.dump(), fx.driver.call("probe", 20), fits, dpi,
                                 ids=(ID_PANEL_DOWNLOAD_SIZE,))
    fits.done()
    shot = os.path.join(fx.artifacts, "done.bmp")
    trace = fx.trace(60, until=[expected.STATUS_DONE, expected.STATUS_ERROR], shot=fx.session.windows_path(shot))
    fx.log(f"trace: {trace}")
    _require_end(trace, expected.STATUS_DONE, fx)
    code, waited = fx.wait_program_exit(10)
    fx.bmp_to_png(shot, "download_done.png")
    checks = Checks()
    texts = _texts(trace)
    # A poll may miss the start text and a short check's text, never the order.
    in_order = [expected.STATUS_STARTED, expected.status_size(size), expected.STATUS_CHECKING, expected.STATUS_DONE]
    checks.true("status texts in order",
                texts[-2:] == in_order[-2:] or texts[-2:] == [expected.status_size(size), expected.STATUS_DONE],
                str(texts))
    checks.true("no other status text", all(t in in_order for t in texts), str(texts))
    checks.true("button disabled throughout", not any(c["enabled"] for c in trace["changes"]), str(trace["changes"]))
    checks.equal("progress bar maximum", trace["last"]["high"], size)
    checks.equal("progress bar position at the end", trace["last"]["pos"], size)
    checks.true(f"program ended within {EXIT_AFTER_DONE_S} s of the done text", waited <= EXIT_AFTER_DONE_S,
                f"{waited:.2f} s")
    checks.equal("program exit code", code, 0)
    package = fx.linux_path(expected.layout(desktop)["package"])
    checks.true("package kept for the script", os.path.isfile(package))
    checks.done()


def case_download_404_then_retry(fx):
    """A 404 ends on the error text with the button enabled and no package
    file; a second press then downloads the published package."""
    desktop = fx.redirect_desktop(*DESKTOP)
    fx.serve()
    fx.start_program()
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"first attempt: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    package = fx.linux_path(expected.layout(desktop)["package"])
    checks = Checks()
    checks.true("no package file after the error answer", not os.path.exists(package) and
                not os.path.exists(package + ".partial"), str(os.listdir(os.path.dirname(package))))
    time.sleep(1.5)  # more than a watcher tick: nothing may follow an error
    fx.assert_program_running("after a failed download")
    checks.equal("processes started after the error", fx.children_of_program(), [])
    checks.done()

    fx.publish(fx.demo_package)
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"second attempt: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    code, waited = fx.wait_program_exit(10)
    checks.true("program ended after the second attempt", waited <= EXIT_AFTER_DONE_S, f"{waited:.2f} s")
    requests = [line for line in fx.nginx.access_log().splitlines() if expected.PACKAGE_PATH in line]
    checks.true("two requests, 404 then 200", len(requests) == 2 and '" 404 ' in requests[0] and '" 200 ' in requests[1],
                "\n".join(requests))
    checks.true("request line", all(f'"GET {expected.PACKAGE_PATH} HTTP/1.1"' in r for r in requests), str(requests))
    checks.done()


def case_not_a_package(fx):
    """A download that is no package at all (random bytes) is deleted and
    never run."""
    desktop = fx.redirect_desktop(*DESKTOP)
    fx.publish(data=os.urandom(64 * 1024))
    fx.serve()
    fx.start_program()
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    time.sleep(2.0)  # two watcher ticks
    fx.assert_program_running("after a package that failed verification")
    paths = expected.layout(desktop)
    checks = Checks()
    checks.true("rejected package deleted", not os.path.exists(fx.linux_path(paths["package"])))
    checks.true("no update.bat written", not os.path.exists(fx.linux_path(paths["download"] + "\\update.bat")))
    checks.equal("processes started", fx.children_of_program(), [])
    checks.equal("status stays", fx.driver.text(ID_PANEL_DOWNLOAD_SIZE), expected.STATUS_ERROR)
    checks.done()


def case_close_during_download(fx):
    """Closing the window in the middle of a slow download ends the program
    within a few seconds. nginx names a strong ETag and the length, so the
    bytes that arrived stay under the partial file's name with the record
    that lets the next start continue them; nothing stands at the package
    path."""
    desktop = fx.redirect_desktop(*DESKTOP)
    size = os.path.getsize(fx.publish(fx.demo_package))
    fx.serve(limit_rate=str(max(2048, size // 20)))
    fx.start_program()
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.status_size(size)])
    _require_end(trace, expected.status_size(size), fx)
    time.sleep(0.5)
    closed = _close_and_wait_exit(fx)
    checks = Checks()
    _check_close(checks, closed)
    package = fx.linux_path(expected.layout(desktop)["package"])
    left = os.listdir(os.path.dirname(package)) if os.path.isdir(os.path.dirname(package)) else []
    checks.equal("files left in the download folder", sorted(left),
                 ["qiro_plakor.exe.partial", "qiro_plakor.exe.partial.resume"])
    checks.done()


def case_close_before_download(fx):
    """Closing the window before any download ends the program normally
    (exit code 0, returned from its entry point) and leaves nothing behind."""
    desktop = fx.redirect_desktop(*DESKTOP)
    fx.publish(fx.demo_package)
    fx.serve()
    fx.start_program()
    closed = _close_and_wait_exit(fx)
    checks = Checks()
    _check_close(checks, closed)
    checks.equal("requests sent", [l for l in fx.nginx.access_log().splitlines() if l.strip()], [])
    checks.true("no download folder", not os.path.exists(fx.linux_path(expected.layout(desktop)["download"])))
    checks.done()


def case_close_while_connecting(fx):
    """Closing the window while the server never answers the connect (its
    listen queue is full) ends the program at once, instead of after the
    system's connect timeout (about 21 s per address on Windows, 130 s under
    Wine)."""
    fx.redirect_desktop(*DESKTOP)
    port = fx.listen_without_answering()
    fx.start_program()
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_STARTED])
    _require_end(trace, expected.STATUS_STARTED, fx)
    wait_until(lambda: fx.connects_waiting(port) > 0, 20, "the program's connect to the distribution server")
    time.sleep(1.0)  # well into the wait for an answer
    checks = Checks()
    checks.equal("connects waiting just before the close", fx.connects_waiting(port), 1)
    closed = _close_and_wait_exit(fx)
    _check_close(checks, closed)
    checks.equal("connects waiting after the program ended", fx.connects_waiting(port), 0)
    checks.done()


# A package that takes the whole check and fails it at the end: signed by
# another publisher, large enough that the check outlasts the close.
CHECKED_PACKAGE_MIB = 256


def case_close_during_check(fx):
    """Closing the window while a very large package is being checked: the
    window goes at once, the check (which nothing cuts short) runs to its end,
    and the program ends within two seconds of that. A first attempt measures
    how long the check takes."""
    fx.redirect_desktop(*DESKTOP)
    package = os.path.join(fx.work, "large", "qiro_plakor.exe")
    os.makedirs(os.path.dirname(package))
    subprocess.run([os.path.join(REPO, "bench", "make_signed_package.sh"), fx.build_dir, str(CHECKED_PACKAGE_MIB),
                    "other_publisher", package], check=True, stdout=subprocess.DEVNULL, timeout=600)
    size = os.path.getsize(fx.publish(package))
    os.remove(package)
    fx.serve()
    fx.start_program()
    first = fx.trace(120, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True, quiet=True)
    _require_end(first, expected.STATUS_ERROR, fx)
    times = {c["text"]: c["t_ms"] for c in first["changes"]}
    if expected.STATUS_CHECKING not in times:
        raise HarnessError(f"the first attempt showed no checking text: {_texts(first)}")
    if expected.STATUS_DONE in times:
        raise HarnessError(f"a refused package showed the done text: {_texts(first)}")
    check_ms = times[expected.STATUS_ERROR] - times[expected.STATUS_CHECKING]
    fx.log(f"first attempt: {size} bytes, the check took {check_ms} ms (checking text to error text)")

    # A third into the check; the checking text still showing at the close
    # (the trace's last reading) proves the check had not ended.
    second = fx.trace(120, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_CHECKING], quiet=True,
                      close_after_ms=check_ms // 3)
    _require_end(second, expected.STATUS_CHECKING, fx)
    closed = _close_and_wait_exit(fx, second["closed"])
    checks = Checks()
    # The rest of the check is shorter than a whole one.
    _check_close(checks, closed, ended_within_ms=check_ms + ENDED_AFTER_CLOSE_MS)
    checks.done()


def case_missing_drive_d(fx):
    """The D: destination on a machine without a D: drive: the package file
    cannot be created, so nothing is requested and the attempt ends as a
    failed one that the user can retry, instead of hanging in "started"."""
    fx.redirect_desktop(*DESKTOP)
    fx.session.unmap_drive_d()
    fx.publish(fx.demo_package)
    fx.serve()
    fx.start_program()
    fx.driver.select(ID_RB_D_DRIVE)
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    time.sleep(1.5)
    fx.assert_program_running("after the failed attempt")
    checks = Checks()
    checks.equal("requests sent", [l for l in fx.nginx.access_log().splitlines() if l.strip()], [])
    checks.equal("processes started", fx.children_of_program(), [])
    checks.done()


RERUN_SCRIPT = ('@echo off\r\n'
                'echo ran> "C:\\qiro_plakor\\_download\\marker.txt"\r\n').encode("ascii")


def case_label4_rerun(fx):
    """A double-click on Label4 starts C:\\qiro_plakor\\_download\\update.bat
    when it is the user's own, and starts nothing when it is missing, when
    other accounts may change its folder, or when C:\\qiro_plakor is a link
    to somewhere else."""
    fx.redirect_desktop(*DESKTOP)
    product = fx.clean_c_product()
    fx.start_program()
    fx.driver.dblclick(ID_LABEL4)
    time.sleep(1.5)
    fx.assert_program_running("after the double-click without a script")
    checks = Checks()
    checks.equal("processes started without a script", fx.children_of_program(), [])
    checks.equal("status after the double-click", fx.driver.text(ID_PANEL_DOWNLOAD_SIZE), "")
    checks.done()

    download = os.path.join(product, "_download")
    os.makedirs(download)
    with open(os.path.join(download, "update.bat"), "wb") as script:
        script.write(RERUN_SCRIPT)
    marker = os.path.join(download, "marker.txt")
    # A real double-click of the pointer on the label.
    dump = fx.driver.dump()
    fx.pointer_click_control(ID_LABEL4, dump, clicks=2)
    # cmd creates the file before it writes the line: wait for the content.
    wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 20, "the re-run script's marker file")
    with open(marker, "rb") as text:
        checks.equal("marker written by the script", text.read().strip(), b"ran")
    fx.assert_program_running("after the re-run (nothing else happens)")
    checks.equal("status after the re-run", fx.driver.text(ID_PANEL_DOWNLOAD_SIZE), "")
    checks.done()
    wait_until(lambda: fx.children_of_program() == [], 20, "the re-run script to end")

    # A folder every account may write into (Wine reads the "other" write bit
    # as Everyone's right to change it): the script may be anybody's.
    os.remove(marker)
    os.chmod(download, 0o777)
    fx.driver.dblclick(ID_LABEL4)
    time.sleep(3.0)
    checks.true("no re-run from a folder others may change", not os.path.exists(marker))
    checks.equal("processes started from a folder others may change", fx.children_of_program(), [])
    os.chmod(download, 0o755)

    # C:\\qiro_plakor leading somewhere else (Wine shows a Unix symbolic
    # link as a reparse point), where a script waits.
    elsewhere = os.path.join(fx.work, "elsewhere")
    shutil.move(product, elsewhere)
    os.symlink(elsewhere, product)
    fx.on_exit("removing the link at c:\\qiro_plakor", lambda: os.path.islink(product) and os.remove(product))
    fx.driver.dblclick(ID_LABEL4)
    time.sleep(3.0)
    checks.true("no re-run through a link", not os.path.exists(os.path.join(elsewhere, "_download", "marker.txt")))
    checks.equal("processes started through a link", fx.children_of_program(), [])
    os.remove(product)
    checks.done()


CASES = {
    "download_status": download_status_at(96),
    # At 150 %, the scale most Japanese notebooks ship with.
    "download_status_144": download_status_at(144),
    "download_404_then_retry": case_download_404_then_retry,
    "not_a_package": case_not_a_package,
    "close_during_download": case_close_during_download,
    "close_before_download": case_close_before_download,
    "close_while_connecting": case_close_while_connecting,
    "close_during_check": case_close_during_check,
    "label4_rerun": case_label4_rerun,
    "missing_drive_d": case_missing_drive_d,
}
