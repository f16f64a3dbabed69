"""A scripted proxy that demands a sign-in, for what squid cannot show
without a domain: it answers the first request with 407 and the schemes it
was given, and with NTLM checks the exchange on one connection (a type-1
message, its type-2 challenge, then a type-3 message) before it serves the
package itself, as the proxy would pass on the server's answer. Every step
is recorded for the case to check; tokens are only checked, never kept
beyond the case."""

import base64
import struct

from reply_server import ReplyServer

SIGNATURE = b"NTLMSSP\0"


def ntlm_message_type(token):
    """The NTLM message type of a base64 token, or None when it is none."""
    try:
        data = base64.b64decode(token, validate=True)
    except (ValueError, TypeError):
        return None
    if len(data) < 12 or not data.startswith(SIGNATURE):
        return None
    return struct.unpack_from("<I", data, 8)[0]


def ntlm_challenge():
    """A type-2 message with a fixed server challenge and a small target
    information list (the NetBIOS domain name), as a server sends it."""
    domain = "QIROTEST".encode("utf-16le")
    info = struct.pack("<HH", 2, len(domain)) + domain + struct.pack("<HH", 0, 0)
    flags = 0x00000001 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000
    header = (SIGNATURE + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 48) + struct.pack("<I", flags) +
              bytes(range(1, 9)) + bytes(8) + struct.pack("<HHI", len(info), len(info), 48))
    return base64.b64encode(header + info).decode("ascii")


class NtlmProxy(ReplyServer):
    """Listens on host:port. `offers` are the Proxy-Authenticate values of
    the first 407 (e.g. ["NTLM"] or ['Basic realm="office"']). `package` is
    the file served once a type-3 message arrived. `events` lists
    (connection number, what) in order."""

    def __init__(self, host, port, offers, package):
        super().__init__(host, port, [])
        self.offers = list(offers)
        self.package = package
        self.events = []
        self._connection_count = 0

    def _record(self, number, what):
        with self._lock:
            self.events.append((number, what))

    def _serve(self, connection):
        with self._lock:
            self._connection_count += 1
            number = self._connection_count
        try:
            while self._answer(connection, number):
                pass
        except OSError:
            self._record(number, "closed")
        finally:
            connection.close()

    def _answer(self, connection, number):
        """Answers one request; False once the connection is done."""
        request = self._read_request(connection)
        if request is None:
            self._record(number, "closed")
            return False
        lines = request.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        self._record(number, "request " + lines[0])
        authorization = None
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization":
                authorization = value.strip()
        if authorization is None:
            self._record(number, "no sign-in")
            offers = "".join(f"Proxy-Authenticate: {offer}\r\n" for offer in self.offers)
            connection.sendall(f"HTTP/1.1 407 Proxy Authentication Required\r\n{offers}"
                               "Content-Length: 0\r\n\r\n".encode("ascii"))
            return True
        scheme, _, token = authorization.partition(" ")
        kind = ntlm_message_type(token.strip()) if scheme.lower() in ("ntlm", "negotiate") else None
        self._record(number, f"{scheme} type {kind}")
        if kind == 1:
            connection.sendall(f"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: {scheme} "
                               f"{ntlm_challenge()}\r\nContent-Length: 0\r\n\r\n".encode("ascii"))
            return True
        if kind == 3:
            with open(self.package, "rb") as package:
                body = package.read()
            connection.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode("ascii") + body)
            return True
        connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
                           b"Connection: close\r\n\r\n")
        self._record(number, "refused")
        return False
