"""HTTPS: the package over TLS, by a redirect from the plain address or from
an https distribution URL (the program built for https://localhost:18543,
tests/e2e/https_variant), also from a server that leaves out its
intermediate certificate (fetched from the address the certificate names),
and every refusal: a certificate that is not trusted, expired or for
another name, an intermediate that cannot be fetched, a server that speaks
only TLS 1.0, a redirect from https back to http; and a close while the
handshake waits."""

import glob
import os
import shutil
import time

import expected
from checks import Checks
from download_cases import DESKTOP, _check_close, _close_and_wait_exit, _require_end, _texts
from driver import ID_BTN_DOWNLOAD, ID_PANEL_DOWNLOAD_SIZE
from fixture import dist_address
from nginx_server import TlsListener
from reply_server import Reply, ReplyServer
from session import HarnessError, wait_until
from update_cases import install_published

# The https program's server (QIRO_E2E_HTTPS_HOST in tests/e2e/CMakeLists.txt).
HTTPS_HOST = "localhost"
HTTPS_PORT = 18543


def _certificate(fx, name):
    return os.path.join(fx.build_dir, "pki", name)


def _https_program(fx):
    """A copy of the program built for https://localhost:18543, in a folder
    of this case (whose name holds a space)."""
    built = os.path.join(fx.build_dir, "tests", "e2e", "https", "qiro_download.exe")
    if not os.path.isfile(built):
        raise HarnessError(f"the https program is missing: {built} (build qiro_download_https)")
    folder = os.path.join(fx.wine_root, "プログラム フォルダ")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, "qiro_download.exe")
    shutil.copyfile(built, copy)
    return copy


def _plain_url(fx):
    host, port = dist_address(fx.build_dir)
    return f"http://{host}:{port}"


def _requests(fx, status):
    return [line for line in fx.nginx.access_log().splitlines()
            if expected.PACKAGE_PATH in line and f'" {status} ' in line]


def _install_over_tls(fx, program):
    desktop = fx.redirect_desktop(*DESKTOP)
    fx.clean_c_product()
    paths = expected.layout(desktop)
    program_folder = fx.session.windows_path(os.path.dirname(program)) + "\\"
    install_published(fx, program, "desktop", paths, paths["download"] + "\\update.bat",
                      program_folder + "update.bat", fx.demo_package, fx.demo_files, root=desktop)


def case_https_redirect_installs(fx):
    """The plain address answers with a redirect to https (as hosting
    providers do by default): the program follows it, fetches the package
    over TLS and installs the release."""
    fx.publish(fx.demo_package)
    fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, "tls_server"))],
             redirect=f"https://{HTTPS_HOST}:{HTTPS_PORT}")
    program = fx.install_program_copy("プログラム フォルダ")
    _install_over_tls(fx, program)
    checks = Checks()
    checks.equal("redirects from the plain address", len(_requests(fx, 301)), 1)
    checks.equal("packages sent (over TLS)", len(_requests(fx, 200)), 1)
    checks.done()


def case_https_url_installs(fx):
    """A program built for an https distribution URL installs the release."""
    fx.publish(fx.demo_package)
    fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, "tls_server"))])
    _install_over_tls(fx, _https_program(fx))
    checks = Checks()
    checks.equal("packages sent", len(_requests(fx, 200)), 1)
    checks.done()


def _refused(fx, checks, desktop_paths):
    """Clicks download in the running program: the attempt ends on the error
    text with the button enabled, nothing at the package path, no script,
    nothing started, and the program keeps running."""
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    time.sleep(1.5)  # more than a watcher tick: nothing may follow an error
    fx.assert_program_running("after a refused connection")
    package = fx.linux_path(desktop_paths["package"])
    checks.true("nothing at the package path", not os.path.exists(package) and
                not os.path.exists(package + ".partial"))
    checks.true("no update.bat written", not os.path.exists(fx.linux_path(desktop_paths["download"] + "\\update.bat")))
    checks.equal("processes started", fx.children_of_program(), [])
    checks.equal("status stays", fx.driver.text(ID_PANEL_DOWNLOAD_SIZE), expected.STATUS_ERROR)


def _start_https_program(fx):
    """Starts the https program; returns the paths its download would take."""
    paths = expected.layout(fx.redirect_desktop(*DESKTOP))
    fx.start_program(_https_program(fx))
    return paths


def refused_server(certificate, tls_1_0_only=False):
    def case(fx):
        """The https program against a server it must not trust: refused,
        nothing downloaded, nothing run."""
        fx.publish(fx.demo_package)
        fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, certificate), tls_1_0_only=tls_1_0_only)])
        paths = _start_https_program(fx)
        checks = Checks()
        _refused(fx, checks, paths)
        checks.equal("packages sent", _requests(fx, 200), [])
        checks.done()
    return case


# Where tls_via_aia names its issuer (tools/pki/make_test_pki.py).
ISSUER_PORT = 18456


def _support_log(fx):
    path = os.path.join(fx.support_log_folder(), "qiro_download.log")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as log:
        return log.read().decode("utf-8", "replace")


def _forget_fetched_issuers(fx):
    """Wine's chain engine keeps what it fetched in the prefix's URL cache,
    where the next run would find it without asking the network."""
    cache = os.path.join(fx.session.prefix, "drive_c", "users", "*", "AppData", "Local", "Microsoft", "Windows",
                         "INetCache", "*", "*", "tls_issuing_ca*")
    for cached in glob.glob(cache):
        os.remove(cached)


def case_https_missing_intermediate_fetched(fx):
    """The server sends its certificate without the intermediate CA; the
    program fetches it from the address in the certificate (served over
    plain http on loopback), installs the release and logs what it
    fetched."""
    _forget_fetched_issuers(fx)
    with open(_certificate(fx, "tls_issuing_ca") + ".cer", "rb") as source:
        issuer = source.read()
    reply = Reply(b"HTTP/1.1 200 OK\r\nContent-Type: application/pkix-cert\r\nContent-Length: %d\r\n"
                  b"Connection: close\r\n\r\n" % len(issuer) + issuer)
    issuer_server = ReplyServer("127.0.0.1", ISSUER_PORT, [reply] * 4).start()
    fx.on_exit("stopping the issuer's server", issuer_server.stop)
    fx.publish(fx.demo_package)
    fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, "tls_via_aia"))])
    _install_over_tls(fx, _https_program(fx))
    checks = Checks()
    checks.equal("packages sent", len(_requests(fx, 200)), 1)
    checks.true("the issuer was asked for", len(issuer_server.requests) >= 1)
    checks.true("the log names what was fetched",
                'completed from the network: "Qiro TLS Issuing CA"' in _support_log(fx))
    checks.done()


def case_https_missing_intermediate_unreachable(fx):
    """The same, with nothing at the address the certificate names: the
    download is refused as not trusted, and the log says for which issuer
    nothing came and from where."""
    fx.publish(fx.demo_package)
    fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, "tls_via_aia_down"))])
    paths = _start_https_program(fx)
    checks = Checks()
    _refused(fx, checks, paths)
    checks.equal("packages sent", _requests(fx, 200), [])
    checks.true("the log names the missing issuer and its address",
                'the network gave no issuer for "localhost" (from http://127.0.0.1:18457/tls_issuing_ca.cer)'
                in _support_log(fx))
    checks.done()


def case_https_to_http_refused(fx):
    """Once private, the transfer stays private: a redirect from the https
    URL to the plain address (where the package waits) is refused, and the
    plain address is never asked."""
    fx.publish(fx.demo_package)
    fx.serve(tls_listeners=[TlsListener(HTTPS_PORT, _certificate(fx, "tls_server"), redirect=_plain_url(fx))])
    paths = _start_https_program(fx)
    checks = Checks()
    _refused(fx, checks, paths)
    checks.equal("redirects from https", len(_requests(fx, 301)), 1)
    checks.equal("packages sent over plain http", _requests(fx, 200), [])
    checks.done()


def case_close_during_handshake(fx):
    """Closing the window while the TLS handshake waits for a server that
    never answers it: the window goes at once and the program ends within
    two seconds, instead of after a read timeout."""
    fx.redirect_desktop(*DESKTOP)
    # Without replies it waits for a request head, which a ClientHello never
    # completes: it accepts and never answers.
    server = ReplyServer("127.0.0.1", HTTPS_PORT, []).start()
    fx.on_exit("stopping the silent server", server.stop)
    fx.start_program(_https_program(fx))
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_STARTED])
    _require_end(trace, expected.STATUS_STARTED, fx)
    wait_until(lambda: server.connection_count() > 0, 20, "the program's connection to the TLS server")
    time.sleep(1.0)  # well into the wait for the server's hello
    checks = Checks()
    closed = _close_and_wait_exit(fx)
    _check_close(checks, closed)
    checks.done()


CASES = {
    "https_redirect_installs": case_https_redirect_installs,
    "https_url_installs": case_https_url_installs,
    "https_untrusted_ca_refused": refused_server("tls_untrusted"),
    "https_expired_refused": refused_server("tls_expired"),
    "https_wrong_name_refused": refused_server("tls_wrong_name"),
    "https_tls_1_0_only_refused": refused_server("tls_server", tls_1_0_only=True),
    "https_missing_intermediate_fetched": case_https_missing_intermediate_fetched,
    "https_missing_intermediate_unreachable": case_https_missing_intermediate_unreachable,
    "https_to_http_refused": case_https_to_http_refused,
    "close_during_handshake": case_close_during_handshake,
}
