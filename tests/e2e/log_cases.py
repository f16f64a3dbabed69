"""The support log after real downloads: where it is, how Notepad reads it,
what it names, what it never holds, and that a log which cannot be written
never stops a download or an update."""

import os
import re
import shutil

import expected
import update_cases
from checks import Checks
from download_cases import DESKTOP, _require_end, _texts
from driver import ID_BTN_DOWNLOAD
from fixture import dist_address
from reply_server import Reply
from session import HarnessError

BOM = b"\xef\xbb\xbf"
STAMPED = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)")
# Values a server hands out that no log line may ever show.
COOKIE_ON_REDIRECT = "b7c1e4f0redirectsecret"
COOKIE_ON_PACKAGE = "9a2d5e11packagesecret"


def log_folder(fx):
    """The Linux path of %LOCALAPPDATA%\\qiro_download in the test prefix,
    removed before the case and after it so that only its own lines count."""
    folder = fx.support_log_folder()

    def remove():
        if os.path.isdir(folder) and not os.path.islink(folder):
            shutil.rmtree(folder)
        elif os.path.lexists(folder):
            os.remove(folder)
    remove()
    fx.on_exit("removing the support log folder", remove)
    return folder


def read_log(path, checks):
    """The texts of the log's lines, after checking that the file is what
    Notepad reads as UTF-8: a BOM first, every line stamped, ended by CRLF,
    no other CR or LF anywhere."""
    with open(path, "rb") as log:
        data = log.read()
    checks.true("the log starts with the UTF-8 BOM", data.startswith(BOM), repr(data[:16]))
    body = data[len(BOM):] if data.startswith(BOM) else data
    checks.true("the log ends with CRLF", body.endswith(b"\r\n"), repr(body[-16:]))
    texts = []
    for line in body.split(b"\r\n")[:-1]:
        checks.true("no bare CR or LF inside a line", b"\r" not in line and b"\n" not in line, repr(line))
        match = STAMPED.fullmatch(line.decode("utf-8", errors="replace"))
        checks.true("every line starts with the local time to the millisecond", match is not None, repr(line))
        if match:
            texts.append(match.group(1))
    return texts


def holding(texts, *parts):
    return [t for t in texts if all(p in t for p in parts)]


def case_log_after_download(fx):
    """A download through a redirect that sets cookies: the log at
    %LOCALAPPDATA%\\qiro_download names the attempt, each address tried,
    the route and the status, the check's verdict and the hand-over; it
    never holds a cookie's value."""
    folder = log_folder(fx)
    desktop = fx.redirect_desktop(*DESKTOP)
    host, port = dist_address(fx.build_dir)
    url = f"http://{host}:{port}{expected.PACKAGE_PATH}"
    with open(fx.demo_package, "rb") as package:
        body = package.read()
    redirect = (f"HTTP/1.1 302 Found\r\nLocation: {url}?moved=1\r\n"
                f"Set-Cookie: qiro_session={COOKIE_ON_REDIRECT}; Path=/\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n").encode("ascii")
    answer = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
              f"Set-Cookie: qiro_seen={COOKIE_ON_PACKAGE}; Path=/\r\n"
              f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode("ascii") + body
    server = fx.serve_replies([Reply(redirect), Reply(answer)])
    fx.start_program()
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    fx.wait_program_exit(10)

    checks = Checks()
    checks.true("the cookie went back to the server (so the log had it to leak)",
                len(server.requests) == 2 and f"qiro_session={COOKIE_ON_REDIRECT}".encode() in server.requests[1],
                repr(server.requests))
    log_path = os.path.join(folder, "qiro_download.log")
    if not os.path.isfile(log_path):
        raise HarnessError(f"no log at {log_path}; the folder holds "
                           f"{os.listdir(folder) if os.path.isdir(folder) else 'nothing'}")
    texts = read_log(log_path, checks)
    fx.log("log:\n  " + "\n  ".join(texts))
    package = expected.layout(desktop)["package"]
    # Windows paths compare without regard to case.
    checks.equal("the attempt, once", [t.lower() for t in texts if t.startswith("qiro_download: download: ")],
                 [f"qiro_download: download: {url} to {package}".lower()])
    checks.true("the address tried", holding(texts, f"connect to {host}:{port}: ", f"{host}:{port} connected"),
                str(texts))
    checks.true("the route", holding(texts, "direct"), str(texts))
    checks.true("the status of each answer",
                all(any(re.search(rf"\b{status}\b", t) and "process id" not in t for t in texts)
                    for status in (302, 200)), str(texts))
    checks.true("the signature's verdict", holding(texts, "package signature: accepted", "デモ配布元"), str(texts))
    checks.true("the release's verdict", holding(texts, "package release: accepted"), str(texts))
    checks.true("the script written", holding(texts, "update script written: ", "update.bat"), str(texts))
    checks.true("the script started with its process id",
                any(re.search(r"update script started: process id [1-9]\d*$", t) for t in texts), str(texts))
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as log:
            data = log.read()
        for secret in (COOKIE_ON_REDIRECT, COOKIE_ON_PACKAGE):
            checks.true(f"{name} never holds a cookie's value", secret.encode() not in data, secret)
    checks.done()


def case_log_refused_package(fx):
    """A package signed by another publisher: the log holds the refusal and
    its reason (the verdict and the signer's name)."""
    folder = log_folder(fx)
    fx.redirect_desktop(*DESKTOP)
    fx.publish(fx.signed_package("refused/other_publisher"))
    fx.serve()
    fx.start_program()
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    _require_end(trace, expected.STATUS_ERROR, fx)
    checks = Checks()
    # The port is shared with other builds' cases: only our server's answer counts.
    checks.true("the package came from this case's server", expected.PACKAGE_PATH in fx.nginx.access_log(),
                fx.nginx.access_log())
    texts = read_log(os.path.join(folder, "qiro_download.log"), checks)
    fx.log("log:\n  " + "\n  ".join(texts))
    checks.true("the refusal with its reason",
                holding(texts, "checking the package signature: package signature: signed by another publisher",
                        "Other Publisher KK"), str(texts))
    checks.true("the package deleted", holding(texts, "verifying the package: ", "it is deleted"), str(texts))
    checks.equal("no verdict accepted", holding(texts, ": accepted"), [])
    checks.done()


def unwritable_log(plant):
    def case(fx):
        """A log that cannot be written (`plant` stands in its way): the
        download and the update still run to their end, and what stood
        there is left as it was."""
        folder = log_folder(fx)
        planted = plant(folder)
        update_cases.run_update(fx, "desktop")
        checks = Checks()
        checks.equal("what stood in the log's way", planted(), True)
        checks.done()
    return case


def file_as_folder(folder):
    content = b"a file where the log folder goes"
    with open(folder, "wb") as out:
        out.write(content)

    def unchanged():
        if not os.path.isfile(folder):
            return False
        with open(folder, "rb") as planted:
            return planted.read() == content
    return unchanged


def folder_as_log(folder):
    os.makedirs(os.path.join(folder, "qiro_download.log"))
    return lambda: os.listdir(folder) == ["qiro_download.log"] and os.listdir(os.path.join(folder,
                                                                                            "qiro_download.log")) == []


CASES = {
    "log_after_download": case_log_after_download,
    "log_refused_package": case_log_refused_package,
    "log_folder_is_a_file": unwritable_log(file_as_folder),
    "log_file_is_a_folder": unwritable_log(folder_as_log),
}
