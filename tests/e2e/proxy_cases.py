"""Through the office proxy: Internet Options' settings written into the
prefix's registry as the dialog writes them, Debian's squid on loopback, and
a copy of the program built for a distribution host that resolves nowhere
(qiro-dist.invalid), so that only a request through the proxy can reach the
server: squid's own hosts file maps that name to loopback."""

import os
import struct
import sys
import time

import expected
from checks import Checks
from download_cases import DESKTOP, _check_close, _close_and_wait_exit, _require_end, _texts
from driver import ID_BTN_DOWNLOAD
from fixture import REPO
from log_cases import holding, log_folder, read_log
from ntlm_proxy import NtlmProxy
from reply_server import Reply, ReplyServer
from session import HarnessError, wait_until

sys.path.insert(0, os.path.join(REPO, "tools", "squid"))
from squid_server import SquidError, SquidServer  # noqa: E402

INTERNET_SETTINGS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
CONNECTIONS_KEY = INTERNET_SETTINGS_KEY + r"\Connections"
PROXIED_HOST = "qiro-dist.invalid"
PROXIED_PORT = 18080
# Ports of this module's own servers, away from the distribution port.
SQUID_PORT = 18791
PAC_PORT = 18792
DOWN_PROXY_PORT = 18793
HOLDING_PROXY_PORT = 18794
NTLM_PROXY_PORT = 18795


def connection_settings_blob(proxy="", bypass="", pac_url="", auto_detect=False):
    """The DefaultConnectionSettings value: magic 0x46, a counter, the flags
    (1 direct, 2 proxy, 4 script, 8 detection), the proxy, bypass and script
    strings each after its length, and the zeros Windows writes after them."""
    flags = 1 | (2 if proxy else 0) | (4 if pac_url else 0) | (8 if auto_detect else 0)
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, pac_url):
        data = text.encode("ascii")
        blob += struct.pack("<I", len(data)) + data
    return blob + bytes(32)


def set_internet_options(fx, proxy="", bypass="", pac_url=""):
    """Writes the settings for this case; the earlier ones come back after it."""
    blob = connection_settings_blob(proxy, bypass, pac_url)
    fx.change_registry("restoring the proxy settings", [
        (CONNECTIONS_KEY, "DefaultConnectionSettings", "REG_BINARY", blob.hex()),
        (INTERNET_SETTINGS_KEY, "ProxyEnable", "REG_DWORD", "1" if proxy else "0"),
        (INTERNET_SETTINGS_KEY, "ProxyServer", "REG_SZ", proxy or None),
        (INTERNET_SETTINGS_KEY, "ProxyOverride", "REG_SZ", bypass or None),
        (INTERNET_SETTINGS_KEY, "AutoConfigURL", "REG_SZ", pac_url or None),
    ])
    fx.log(f"Internet Options: proxy {proxy!r}, bypass {bypass!r}, script {pac_url!r}")


def start_squid(fx):
    squid = SquidServer(os.path.join(fx.work, "squid"), SQUID_PORT, hosts={PROXIED_HOST: "127.0.0.1"})
    try:
        squid.start()
    except SquidError as error:
        raise HarnessError(str(error)) from None
    fx.on_exit("stopping squid", squid.stop)
    fx.log(f"squid (pid {squid.pid}) on 127.0.0.1:{SQUID_PORT}")
    return squid


def proxied_program(fx):
    return os.path.join(fx.build_dir, "tests", "e2e", "qiro_download_proxied.exe")


def proxied_url():
    return f"http://{PROXIED_HOST}:{PROXIED_PORT}{expected.PACKAGE_PATH}"


def _download_until(fx, status, exe=None):
    fx.start_program(exe)
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, status, fx)
    return trace


def _squid_requests(squid):
    return [line for line in squid.access_log().splitlines() if expected.PACKAGE_PATH in line]


def case_proxy_install(fx):
    """With a manual proxy in Internet Options, the program built for a host
    that resolves nowhere downloads the package through squid, in absolute
    form, and installs it."""
    desktop = fx.redirect_desktop(*DESKTOP)
    fx.publish(fx.demo_package)
    fx.serve()
    squid = start_squid(fx)
    set_internet_options(fx, proxy=f"127.0.0.1:{SQUID_PORT}", bypass="<local>")
    _download_until(fx, expected.STATUS_DONE, proxied_program(fx))
    fx.wait_program_exit(10)
    checks = Checks()
    requests = _squid_requests(squid)
    checks.true("one GET of the package through squid, answered 200",
                len(requests) == 1 and "TCP_MISS/200" in requests[0] and f"GET {proxied_url()}" in requests[0],
                "\n".join(requests))
    checks.true("package kept for the script", os.path.isfile(fx.linux_path(expected.layout(desktop)["package"])))
    checks.done()


def case_proxy_bypass_goes_direct(fx):
    """A host on the bypass list goes direct, squid never sees it (loopback
    would go direct anyway: <-loopback> takes that rule away, so only the
    list's entry decides)."""
    fx.redirect_desktop(*DESKTOP)
    fx.publish(fx.demo_package)
    fx.serve()
    squid = start_squid(fx)
    set_internet_options(fx, proxy=f"127.0.0.1:{SQUID_PORT}", bypass="<-loopback>;127.0.0.*")
    _download_until(fx, expected.STATUS_DONE)
    fx.wait_program_exit(10)
    checks = Checks()
    checks.equal("requests through squid", _squid_requests(squid), [])
    checks.true("the server was asked directly", any(expected.PACKAGE_PATH in line
                                                     for line in fx.nginx.access_log().splitlines()))
    checks.done()


def case_proxy_pac_picks_the_proxy(fx):
    """A PAC script served over http names squid for the distribution host;
    the download goes through it."""
    fx.redirect_desktop(*DESKTOP)
    fx.publish(fx.demo_package)
    fx.serve()
    squid = start_squid(fx)
    script = (f'function FindProxyForURL(url, host) {{ if (host == "{PROXIED_HOST}") '
              f'return "PROXY 127.0.0.1:{SQUID_PORT}"; return "DIRECT"; }}\n').encode("ascii")
    reply = (b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
             str(len(script)).encode("ascii") + b"\r\n\r\n" + script)
    pac = ReplyServer("127.0.0.1", PAC_PORT, [Reply(reply) for _ in range(4)])
    pac.start()
    fx.on_exit("stopping the PAC server", pac.stop)
    set_internet_options(fx, pac_url=f"http://127.0.0.1:{PAC_PORT}/proxy.pac")
    _download_until(fx, expected.STATUS_DONE, proxied_program(fx))
    fx.wait_program_exit(10)
    checks = Checks()
    requests = _squid_requests(squid)
    checks.true("the package came through squid", len(requests) == 1 and "TCP_MISS/200" in requests[0],
                "\n".join(requests))
    checks.done()


def case_proxy_pac_server_stalls(fx):
    """A PAC server that accepts the fetch and never answers: once the
    resolver's 40 s have passed, the route falls back to the manual proxy,
    the package comes through squid and installs, and the log says why."""
    fx.redirect_desktop(*DESKTOP)
    logs = log_folder(fx)
    fx.publish(fx.demo_package)
    fx.serve()
    squid = start_squid(fx)
    pac = ReplyServer("127.0.0.1", PAC_PORT, [Reply(b"", pause=120.0) for _ in range(2)])
    pac.start()
    fx.on_exit("stopping the PAC server", pac.stop)
    pac_url = f"http://127.0.0.1:{PAC_PORT}/proxy.pac"
    set_internet_options(fx, proxy=f"127.0.0.1:{SQUID_PORT}", pac_url=pac_url)
    _download_until(fx, expected.STATUS_DONE, proxied_program(fx))
    fx.wait_program_exit(10)
    checks = Checks()
    texts = read_log(os.path.join(logs, "qiro_download.log"), checks)
    checks.true("the log names the fallback and why",
                holding(texts, "through the proxy 127.0.0.1:" + str(SQUID_PORT),
                        f"PAC script {pac_url} failed (no answer within 40000 ms); manual proxy setting"),
                "\n".join(texts))
    requests = _squid_requests(squid)
    checks.true("the package came through squid", len(requests) == 1 and "TCP_MISS/200" in requests[0],
                "\n".join(requests))
    checks.done()


def case_proxy_down(fx):
    """A proxy that is down: "×ダウンロードエラー", nothing at the package
    path, and the server, which is up, is never asked directly (the settings
    send loopback through the proxy with <-loopback>). The support log names
    the proxy the request went to and why it failed."""
    desktop = fx.redirect_desktop(*DESKTOP)
    logs = log_folder(fx)
    fx.publish(fx.demo_package)
    fx.serve()
    set_internet_options(fx, proxy=f"127.0.0.1:{DOWN_PROXY_PORT}", bypass="<-loopback>")
    _download_until(fx, expected.STATUS_ERROR)
    package = fx.linux_path(expected.layout(desktop)["package"])
    checks = Checks()
    texts = read_log(os.path.join(logs, "qiro_download.log"), checks)
    proxy = f"127.0.0.1:{DOWN_PROXY_PORT}"
    checks.true("the log names the proxy as the route", holding(texts, "through the proxy " + proxy), "\n".join(texts))
    checks.true("the log says why the download failed, naming the proxy",
                holding(texts, "downloading the package", proxy), "\n".join(texts))
    checks.true("no package file", not os.path.exists(package) and not os.path.exists(package + ".partial"))
    checks.equal("requests at the server", [line for line in fx.nginx.access_log().splitlines()
                                            if expected.PACKAGE_PATH in line], [])
    checks.done()


def case_proxy_close_while_held(fx):
    """A close while the proxy holds the request unanswered: the window goes
    at once and the program ends within two seconds."""
    fx.redirect_desktop(*DESKTOP)
    holding = ReplyServer("127.0.0.1", HOLDING_PROXY_PORT, [Reply(b"", pause=60.0)])
    holding.start()
    fx.on_exit("stopping the holding proxy", holding.stop)
    set_internet_options(fx, proxy=f"127.0.0.1:{HOLDING_PROXY_PORT}")
    fx.start_program(proxied_program(fx))
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_STARTED])
    _require_end(trace, expected.STATUS_STARTED, fx)
    wait_until(lambda: bool(holding.requests), 20, "the program's request at the proxy")
    time.sleep(1.0)  # well into the wait for the proxy's answer
    fx.log(f"the proxy holds: {holding.requests[0].splitlines()[0] if holding.requests else None!r}")
    closed = _close_and_wait_exit(fx)
    checks = Checks()
    _check_close(checks, closed)
    checks.done()


def case_proxy_ntlm_sign_in(fx):
    """A proxy that asks for NTLM gets the logged-on user's type-1 message on
    the connection of its 407, without a dialog. Where the system can answer
    the challenge (Windows) the type-3 message follows on that connection and
    the package installs; where it cannot (Wine without a domain logon) the
    download ends on "×ダウンロードエラー"."""
    fx.redirect_desktop(*DESKTOP)
    proxy = NtlmProxy("127.0.0.1", NTLM_PROXY_PORT, ["NTLM"], fx.demo_package)
    proxy.start()
    fx.on_exit("stopping the NTLM proxy", proxy.stop)
    set_internet_options(fx, proxy=f"127.0.0.1:{NTLM_PROXY_PORT}")
    fx.start_program(proxied_program(fx))
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    events = list(proxy.events)
    fx.log(f"texts: {_texts(trace)}; proxy saw {events}")
    checks = Checks()
    first = [e for e in events if e[1] == "no sign-in"]
    checks.true("first request without a sign-in", bool(first), str(events))
    number = first[0][0] if first else None
    checks.true("a type-1 message on the connection of the 407", (number, "NTLM type 1") in events, str(events))
    if (number, "NTLM type 3") in events:
        _require_end(trace, expected.STATUS_DONE, fx)
    else:
        _require_end(trace, expected.STATUS_ERROR, fx)
    checks.done()


def case_proxy_basic_only(fx):
    """A proxy offering only Basic: no credentials are sent, the download
    ends on "×ダウンロードエラー"."""
    fx.redirect_desktop(*DESKTOP)
    proxy = NtlmProxy("127.0.0.1", NTLM_PROXY_PORT, ['Basic realm="office"'], fx.demo_package)
    proxy.start()
    fx.on_exit("stopping the proxy", proxy.stop)
    set_internet_options(fx, proxy=f"127.0.0.1:{NTLM_PROXY_PORT}")
    _download_until(fx, expected.STATUS_ERROR, proxied_program(fx))
    checks = Checks()
    checks.true("the request reached the proxy", ("no sign-in" in [what for _, what in proxy.events]),
                str(proxy.events))
    checks.true("never a Proxy-Authorization", all(not what.startswith(("Basic", "NTLM", "Negotiate"))
                                                   for _, what in proxy.events), str(proxy.events))
    checks.done()


CASES = {
    "proxy_install": case_proxy_install,
    "proxy_bypass_goes_direct": case_proxy_bypass_goes_direct,
    "proxy_pac_picks_the_proxy": case_proxy_pac_picks_the_proxy,
    "proxy_pac_server_stalls": case_proxy_pac_server_stalls,
    "proxy_down": case_proxy_down,
    "proxy_close_while_held": case_proxy_close_while_held,
    "proxy_ntlm_sign_in": case_proxy_ntlm_sign_in,
    "proxy_basic_only": case_proxy_basic_only,
}
