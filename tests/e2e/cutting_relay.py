"""A TCP relay on the build's distribution address in front of nginx, which
breaks off the first few answers after a given number of bytes with a
connection reset, as a proxy or a flaky line does in the middle of a body.
Everything else passes through unchanged, so the ranges, ETags and lengths
the program sees are nginx's own."""

import socket
import struct
import threading
import time

from reply_server import ReplyServer

# A reset while the client still has unread data may be read as a clean
# close under Wine: the relay pauses first, so that the client has read the
# bytes before the reset arrives.
PAUSE_BEFORE_RESET_S = 0.3


class CuttingRelay(ReplyServer):
    """The reply server's listener and lifetime, relaying each connection."""

    def __init__(self, listen, upstream, cuts):
        """`cuts`: for the first len(cuts) connections, how many bytes of the
        answer pass before the reset."""
        super().__init__(listen[0], listen[1], [])
        self.upstream = upstream
        self._cuts = list(cuts)
        self.passed = []  # bytes of each answer that reached the client, in order of connection

    def _serve(self, client):
        with self._lock:
            cut = self._cuts.pop(0) if self._cuts else None
            index = len(self.passed)
            self.passed.append(0)
        try:
            server = socket.create_connection(self.upstream, timeout=10)
        except OSError:
            client.close()
            return
        with self._lock:
            self._connections.append(server)
        requests = threading.Thread(target=self._pass, args=(client, server, None, None), daemon=True)
        requests.start()
        self._pass(server, client, cut, index)
        requests.join(timeout=10)

    def _pass(self, source, target, cut, index):
        """Copies source to target; with `cut`, resets target after that many bytes."""
        try:
            source.settimeout(None)
            while not self._stopping.is_set():
                wanted = 65536 if cut is None else min(65536, cut - self.passed[index])
                data = source.recv(wanted)
                if not data:
                    break
                target.sendall(data)
                if index is not None:
                    with self._lock:
                        self.passed[index] += len(data)
                if cut is not None and self.passed[index] >= cut:
                    time.sleep(PAUSE_BEFORE_RESET_S)
                    target.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
        except OSError:
            pass
        finally:
            for each in (source, target):
                try:
                    each.close()
                except OSError:
                    pass
