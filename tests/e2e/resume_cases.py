"""A broken transfer continues where it stopped: the window closed or the
program killed in the middle of the body, the next start fetches only the
rest (nginx's access log counts the bytes it sent); a file replaced on the
server, a server that ignores Range and a partial file spoilt on disk each
start over and install; resets in the middle of a large body are tried
again within one click; through squid and over https the rest comes once."""

import os
import re
import subprocess

import expected
import proxy_cases
import tls_cases
from checks import Checks
from cutting_relay import CuttingRelay
from download_cases import DESKTOP, _check_close, _close_and_wait_exit, _require_end, _texts
from driver import ID_BTN_DOWNLOAD
from fixture import REPO, dist_address
from nginx_server import TlsListener
from session import wait_until

# A body slow enough to be closed in its middle: about ten seconds.
SECONDS_PER_BODY = 10
ACCESS_LINE = re.compile(r'"GET (\S+) HTTP/1\.1" (\d{3}) (\d+) ')
RESET_PACKAGE_MIB = 64
# nginx behind the relay, away from the distribution port.
RELAYED_NGINX_PORT = 18796


def _paths(fx, root):
    package = fx.linux_path(expected.layout(root)["package"])
    return {"package": package, "partial": package + ".partial", "record": package + ".partial.resume"}


def _record(paths):
    """The record's key=value lines, or None when there is none."""
    try:
        with open(paths["record"], "rb") as text:
            lines = text.read().decode("ascii").splitlines()
    except FileNotFoundError:
        return None
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line)


def _written(paths):
    record = _record(paths)
    return int(record["written"]) if record else 0


def _package_requests(log_text):
    """(status, body bytes sent) of each GET of the package in an nginx access log."""
    found = []
    for line in log_text.splitlines():
        match = ACCESS_LINE.search(line)
        if match and match.group(1).endswith(expected.PACKAGE_PATH):
            found.append((int(match.group(2)), int(match.group(3))))
    return found


def _file_bytes(path):
    with open(path, "rb") as data:
        return data.read()


def _serve_slowly(fx, tls_listeners=(), ranges=True):
    """The demo package, served so that its body takes SECONDS_PER_BODY:
    (desktop, published file, size)."""
    desktop = fx.redirect_desktop(*DESKTOP)
    published = fx.publish(fx.demo_package)
    size = os.path.getsize(published)
    fx.serve(limit_rate=str(size // SECONDS_PER_BODY), tls_listeners=tls_listeners, ranges=ranges)
    return desktop, published, size


def _stop_at_half(fx, paths, size, kill=False, exe=None):
    """Starts the program, clicks, and once the record names half the package
    closes the window (or kills the program); returns the record left."""
    fx.start_program(exe)
    fx.driver.click(ID_BTN_DOWNLOAD)
    wait_until(lambda: _written(paths) >= size // 2, 60, "a record naming half of the package")
    checks = Checks()
    if kill:
        fx.driver.kill_tree(fx.program_pid, include_root=True)
        fx.wait_program_exit(15)
    else:
        _check_close(checks, _close_and_wait_exit(fx))
    record = _record(paths)
    checks.true("a record stays beside the partial file", record is not None, str(os.listdir(os.path.dirname(
        paths["package"]))))
    if record is None:
        checks.done()
    written = int(record["written"])
    fx.log(f"left behind: {written} of {size} bytes, record {record}")
    checks.true("the record names at least half and less than all", size // 2 <= written < size, str(written))
    checks.equal("complete length in the record", int(record["length"]), size)
    partial = _file_bytes(paths["partial"])
    published = _file_bytes(os.path.join(fx.doc_root, expected.PACKAGE_PATH.lstrip("/")))
    checks.true("the bytes the record names are the package's", partial[:written] == published[:written],
                f"partial file of {len(partial)} bytes")
    checks.true("no package yet", not os.path.exists(paths["package"]))
    checks.done()
    return record


def _click_to_done(fx, exe=None):
    fx.start_program(exe)
    trace = fx.trace(120, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    code, _ = fx.wait_program_exit(15)
    return trace, code


def _check_installed(checks, paths, published, code):
    checks.equal("program exit code", code, 0)
    checks.true("the package is the published one", os.path.isfile(paths["package"]) and
                _file_bytes(paths["package"]) == _file_bytes(published))
    checks.true("nothing left to continue", not os.path.exists(paths["partial"]) and
                not os.path.exists(paths["record"]))


def _continues(kill):
    def case(fx):
        """The window closed (or the program killed) in the middle of the
        body: the next start asks for the rest only and installs."""
        desktop, published, size = _serve_slowly(fx)
        paths = _paths(fx, desktop)
        kept = int(_stop_at_half(fx, paths, size, kill=kill)["written"])
        _, code = _click_to_done(fx)
        checks = Checks()
        requests = _package_requests(fx.nginx.access_log())
        fx.log(f"requests (status, bytes sent): {requests}")
        checks.equal("requests", len(requests), 2)
        checks.equal("the second asks for the rest and gets exactly it", requests[1:], [(206, size - kept)])
        _check_installed(checks, paths, published, code)
        checks.done()
    return case


def case_resume_file_replaced(fx):
    """The file on the server changed between two attempts (a new ETag): the
    next start gets the whole new file, and it installs."""
    desktop, _, size = _serve_slowly(fx)
    paths = _paths(fx, desktop)
    _stop_at_half(fx, paths, size)
    published = fx.publish(fx.demo_package_v2)
    _, code = _click_to_done(fx)
    checks = Checks()
    requests = _package_requests(fx.nginx.access_log())
    checks.equal("the second request gets the whole new file", requests[1:], [(200, os.path.getsize(published))])
    _check_installed(checks, paths, published, code)
    checks.done()


def case_resume_ranges_ignored(fx):
    """A server that ignores Range (always 200): the next start takes the
    whole file from byte 0, and it installs."""
    desktop, published, size = _serve_slowly(fx, ranges=False)
    paths = _paths(fx, desktop)
    _stop_at_half(fx, paths, size)
    _, code = _click_to_done(fx)
    checks = Checks()
    checks.equal("the second request gets the whole file", _package_requests(fx.nginx.access_log())[1:],
                 [(200, size)])
    _check_installed(checks, paths, published, code)
    checks.done()


def case_resume_poisoned_partial(fx):
    """The kept bytes were spoilt on disk (its record still valid): the rest
    arrives, the check refuses the whole, the partial file and its record
    go, and the next click fetches it all and installs."""
    desktop, published, size = _serve_slowly(fx)
    paths = _paths(fx, desktop)
    _stop_at_half(fx, paths, size)
    with open(paths["partial"], "r+b") as partial:
        partial.seek(4096)
        partial.write(bytes(4096))
    fx.start_program()
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR],
                     until_enabled=True)
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    checks = Checks()
    checks.true("the checking text came before the error", expected.STATUS_CHECKING in _texts(trace), str(_texts(trace)))
    checks.equal("files left in the download folder", os.listdir(os.path.dirname(paths["package"])), [])
    checks.done()
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    _require_end(trace, expected.STATUS_DONE, fx)
    code, _ = fx.wait_program_exit(15)
    requests = _package_requests(fx.nginx.access_log())
    fx.log(f"requests (status, bytes sent): {requests}")
    checks.equal("the resume, then the whole file", [status for status, _ in requests], [200, 206, 200])
    _check_installed(checks, paths, published, code)
    checks.done()


def case_resume_after_resets(fx):
    """A 64 MiB body reset three times over its course (a quarter, a half,
    three quarters) installs with one click: the window says it reconnects
    while it waits, and each try continues where the last one stopped."""
    desktop = fx.redirect_desktop(*DESKTOP)
    package = os.path.join(fx.work, "large", "qiro_plakor.exe")
    os.makedirs(os.path.dirname(package))
    subprocess.run([os.path.join(REPO, "bench", "make_signed_package.sh"), fx.build_dir, str(RESET_PACKAGE_MIB),
                    "demo_publisher", package], check=True, stdout=subprocess.DEVNULL, timeout=600)
    published = fx.publish(package)
    size = os.path.getsize(published)
    fx.serve(port=RELAYED_NGINX_PORT)
    host, port = dist_address(fx.build_dir)
    relay = CuttingRelay(("127.0.0.1", port), ("127.0.0.1", RELAYED_NGINX_PORT), [size // 4] * 3).start()
    fx.on_exit("stopping the relay", relay.stop)
    paths = _paths(fx, desktop)
    log_start = os.path.getsize(_support_log(fx)) if os.path.exists(_support_log(fx)) else 0
    trace, code = _click_to_done(fx)
    checks = Checks()
    texts = _texts(trace)
    checks.true("the reconnecting text while it waits", expected.STATUS_RECONNECTING in texts, str(texts))
    checks.true("the button stays disabled throughout", not any(c["enabled"] for c in trace["changes"]))
    requests = _package_requests(fx.nginx.access_log())
    fx.log(f"requests (status, bytes sent): {requests}; bytes through the relay: {relay.passed}")
    checks.equal("one whole request, then three continued ones", [status for status, _ in requests],
                 [200, 206, 206, 206])
    checks.true("no byte fetched twice beyond the cut-off pieces", sum(relay.passed) < size + 4 * 65536 + 4096,
                f"{sum(relay.passed)} bytes for {size}")
    with open(_support_log(fx), "rb") as log:
        log.seek(log_start)
        lines = log.read().decode("utf-8", errors="replace").splitlines()
    retries = [line for line in lines if "download: try " in line]
    checks.equal("a log line per retry", len(retries), 3)
    checks.true("each retry says its wait and reason", all(re.search(r"in \d+ ms \(the transfer broke off", line)
                                                          for line in retries), "\n".join(retries))
    _check_installed(checks, paths, published, code)
    checks.done()


def _support_log(fx):
    return os.path.join(fx.support_log_folder(), "qiro_download.log")


def _check_rest_once(fx, program, desktop, published, size):
    """Closed at half and started again, `program` gets exactly the rest and
    installs; returns the checks, to add to."""
    paths = _paths(fx, desktop)
    kept = int(_stop_at_half(fx, paths, size, exe=program)["written"])
    _, code = _click_to_done(fx, program)
    checks = Checks()
    requests = _package_requests(fx.nginx.access_log())
    fx.log(f"requests (status, bytes sent): {requests}")
    checks.equal("the second request gets exactly the rest", requests[1:], [(206, size - kept)])
    _check_installed(checks, paths, published, code)
    return checks


def case_resume_through_proxy(fx):
    """Through squid the rest of a kept body comes once, continued."""
    program = proxy_cases.proxied_program(fx)
    desktop, published, size = _serve_slowly(fx)
    squid = proxy_cases.start_squid(fx)
    proxy_cases.set_internet_options(fx, proxy=f"127.0.0.1:{proxy_cases.SQUID_PORT}", bypass="<local>")
    checks = _check_rest_once(fx, program, desktop, published, size)
    squid_lines = [line for line in squid.access_log().splitlines() if expected.PACKAGE_PATH in line]
    checks.true("squid passed a 206", len(squid_lines) == 2 and "/206 " in squid_lines[1], "\n".join(squid_lines))
    checks.done()


def case_resume_over_https(fx):
    """Over https the rest of a kept body comes once, continued."""
    program = tls_cases._https_program(fx)
    listener = TlsListener(tls_cases.HTTPS_PORT, tls_cases._certificate(fx, "tls_server"))
    desktop, published, size = _serve_slowly(fx, [listener])
    _check_rest_once(fx, program, desktop, published, size).done()


CASES = {
    "resume_after_close": _continues(kill=False),
    "resume_after_kill": _continues(kill=True),
    "resume_file_replaced": case_resume_file_replaced,
    "resume_ranges_ignored": case_resume_ranges_ignored,
    "resume_poisoned_partial": case_resume_poisoned_partial,
    "resume_after_resets": case_resume_after_resets,
    "resume_through_proxy": case_resume_through_proxy,
    "resume_over_https": case_resume_over_https,
}
