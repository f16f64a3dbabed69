#!/usr/bin/env python3
"""The TLS servers the Schannel tests talk to: one nginx on loopback with a
listener per certificate case, serving a small folder made here.

    tls_servers.py start WORK_DIR PKI_DIR
    tls_servers.py stop WORK_DIR

Ports (127.0.0.1), fixed so the tests can name them:
  18440 plain http           18441 tls_server (TLS 1.2/1.3)
  18442 tls_expired          18443 tls_wrong_name
  18444 tls_untrusted        18445 tls_server, TLS 1.0 only
  18446 tls_untrusted with the untrusted CA's own certificate sent along
  18447 tls_server, asking for a client certificate (and going on without)
  18448-18450 tls_server, a body ended early (tls_body_end_server.py):
        18448 close_notify, 18449 a FIN between records, 18450 a FIN inside one
  18451 tls_via_aia, 18452 tls_via_aia_down, 18453 tls_via_aia_stalled: the
        leaf alone, without its intermediate
  18456 plain http serving that intermediate (tls_issuing_ca.cer) at the
        address the leaf names; 18457 has no server, 18458 is the tests' own
Files: hello.txt ("hello over TLS\\n") and pattern.bin (3 MiB, byte i is
i % 251, so a record lost, repeated or out of order shows).
"""
import os
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX_SERVER = os.path.join(HERE, "..", "..", "tools", "nginx", "nginx_server.py")

PATTERN_BYTES = 3 * 1024 * 1024
BODY_END_SERVER = os.path.join(HERE, "tls_body_end_server.py")
BODY_END_PORTS = {"close_notify": 18448, "fin": 18449, "fin_in_record": 18450}
ISSUER_PORT = 18456


def start_helper(work, name, command, ports):
    """A server of ours beside nginx, in the background; its process id in
    WORK/NAME.pid for stop."""
    stop_helper(work, name)  # one left by a run cut short
    with open(os.path.join(work, name + ".log"), "wb") as log:
        server = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    with open(os.path.join(work, name + ".pid"), "w") as out:
        out.write(str(server.pid))
    deadline = time.monotonic() + 10
    for port in ports:
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if server.poll() is not None or time.monotonic() > deadline:
                    print(f"{name} did not listen on {port}", file=sys.stderr)
                    return 1
                time.sleep(0.05)
    return 0


def stop_helper(work, name):
    pid_file = os.path.join(work, name + ".pid")
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as source:
        pid = int(source.read())
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        pass
    os.remove(pid_file)


def start_helpers(work, cert):
    issuer_root = os.path.join(work, "issuer")
    os.makedirs(issuer_root, exist_ok=True)
    shutil.copyfile(cert("tls_issuing_ca") + ".cer", os.path.join(issuer_root, "tls_issuing_ca.cer"))
    return (start_helper(work, "body_end_server",
                         [sys.executable, BODY_END_SERVER, cert("tls_server") + ".crt", cert("tls_server") + ".key"] +
                         [f"{ending}={port}" for ending, port in BODY_END_PORTS.items()],
                         BODY_END_PORTS.values()) or
            start_helper(work, "issuer_server",
                         [sys.executable, "-m", "http.server", str(ISSUER_PORT), "--bind", "127.0.0.1",
                          "--directory", issuer_root], [ISSUER_PORT]))


def make_files(root):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "hello.txt"), "wb") as out:
        out.write(b"hello over TLS\n")
    with open(os.path.join(root, "pattern.bin"), "wb") as out:
        out.write(bytes(i % 251 for i in range(PATTERN_BYTES)))


def main(argv):
    if len(argv) == 3 and argv[0] == "start":
        work, pki = os.path.abspath(argv[1]), os.path.abspath(argv[2])
        root = os.path.join(work, "www")
        make_files(root)
        cert = lambda name: os.path.join(pki, name)
        # nginx sends what its certificate file holds: the leaf, then here
        # its issuer, so the client sees the whole chain up to a root it
        # does not trust (rather than an issuer it cannot find).
        chain = os.path.join(work, "tls_untrusted_chain")
        with open(chain + ".crt", "wb") as out:
            for name in ("tls_untrusted", "untrusted_ca"):
                with open(cert(name) + ".crt", "rb") as part:
                    out.write(part.read())
        shutil.copyfile(cert("tls_untrusted") + ".key", chain + ".key")
        command = [sys.executable, NGINX_SERVER, "start", "--work", os.path.join(work, "nginx"), "--root", root,
                   "--port", "18440",
                   "--tls", f"18441={cert('tls_server')}", "--tls", f"18442={cert('tls_expired')}",
                   "--tls", f"18443={cert('tls_wrong_name')}", "--tls", f"18444={cert('tls_untrusted')}",
                   "--tls-1.0-only", f"18445={cert('tls_server')}", "--tls", f"18446={chain}",
                   "--tls-asking-client-certificate", f"18447={cert('tls_server')}",
                   "--tls", f"18451={cert('tls_via_aia')}", "--tls", f"18452={cert('tls_via_aia_down')}",
                   "--tls", f"18453={cert('tls_via_aia_stalled')}"]
        status = subprocess.run(command).returncode
        return status or start_helpers(work, cert)
    if len(argv) == 2 and argv[0] == "stop":
        for name in ("body_end_server", "issuer_server"):
            stop_helper(os.path.abspath(argv[1]), name)
        return subprocess.run([sys.executable, NGINX_SERVER, "stop", "--work",
                               os.path.join(os.path.abspath(argv[1]), "nginx")]).returncode
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
