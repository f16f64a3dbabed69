"""Nothing unchecked can run: what a broken-off or oversized download leaves
at the package path, and whether a console waiting from an earlier update
can be made to run it."""

import os
import time

import expected
from checks import Checks
from download_cases import DESKTOP, _require_end, _texts
from driver import ID_BTN_DOWNLOAD
from reply_server import Reply
from session import wait_until

# The length a package above the largest one (4 GiB by default) announces.
FIVE_GIB = 5 * 1024 ** 3


def _ok(body):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


def _download_folder_files(fx, paths):
    folder = fx.linux_path(paths["download"])
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def case_reset_leaves_nothing_to_run(fx):
    """A first update waits in its console for the key press; a second copy
    of the program then fetches an unsigned program whose transfer is cut
    off by a reset (all its bytes arrived, the announced length did not).
    Nothing is left at the package path, and the key press in the first
    console does not run the unsigned program."""
    desktop = fx.redirect_desktop(*DESKTOP)
    paths = expected.layout(desktop)
    with open(fx.demo_package, "rb") as package:
        signed = package.read()
    with open(os.path.join(fx.build_dir, "tests", "e2e", "qiro_e2e_marker.exe"), "rb") as program:
        unsigned = program.read()
    cut_off = (b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (len(unsigned) + 65536)) + unsigned
    server = fx.serve_replies([Reply(_ok(signed)), Reply(cut_off, then="reset", pause=1.0)])
    marker = os.path.join(fx.linux_path(paths["download"]), "marker_ran.txt")

    fx.start_program()
    consoles_before = set(fx.console_windows())
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    _require_end(trace, expected.STATUS_DONE, fx)
    fx.wait_program_exit(10)
    console = wait_until(lambda: [w for w in fx.console_windows() if w not in consoles_before], 15,
                         "the first update's console")[0]
    fx.log(f"first update waits in console {console}")

    fx.start_program()
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"second copy: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    checks = Checks()
    checks.equal("requests served", len(server.requests), 2)
    checks.true("nothing at the package path", not os.path.exists(fx.linux_path(paths["package"])),
                str(_download_folder_files(fx, paths)))
    checks.true("no partial file left", not os.path.exists(fx.linux_path(paths["package"]) + ".partial"),
                str(_download_folder_files(fx, paths)))

    # The user closes the second copy and answers the first console.
    fx.driver.close(15)
    fx.wait_program_exit(15)
    fx.xdotool("windowfocus", console, check=False)
    fx.xdotool("key", "--window", console, "Return")
    fx.xdotool("keyup", "Return", check=False)
    # The script tries to run the package at once; give it ample time to.
    time.sleep(5.0)
    fx.screenshot("console_after_key.png")
    checks.true("the unsigned program did not run", not os.path.exists(marker))
    checks.done()


def case_announced_above_the_limit(fx):
    """An answer announcing 5 GiB, more than the largest package, fails the
    attempt before the file is enlarged: no size text is shown (it would come
    after the enlarging) and no file is left, while the program stays
    usable."""
    desktop = fx.redirect_desktop(*DESKTOP)
    paths = expected.layout(desktop)
    head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % FIVE_GIB
    server = fx.serve_replies([Reply(head + b"MZ" + bytes(4094), pause=30.0)])
    fx.start_program()
    started = time.monotonic()
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"texts: {_texts(trace)} after {time.monotonic() - started:.1f} s")
    _require_end(trace, expected.STATUS_ERROR, fx)
    checks = Checks()
    checks.equal("requests served", len(server.requests), 1)
    checks.true("no size text was shown", expected.status_size(FIVE_GIB) not in _texts(trace), str(_texts(trace)))
    checks.equal("files in the download folder", _download_folder_files(fx, paths), [])
    fx.assert_program_running("after the refused answer")
    checks.done()


CASES = {
    "reset_leaves_nothing_to_run": case_reset_leaves_nothing_to_run,
    "announced_above_the_limit": case_announced_above_the_limit,
}
