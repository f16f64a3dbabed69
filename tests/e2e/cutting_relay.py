"""A TCP relay on the build's distribution address in front of nginx, which
breaks off the first few answers after a given number of bytes with a
connection reset, as a proxy or a flaky line does in the middle of a body.
Everything else passes through unchanged, so the ranges, ETags and lengths
the program sees are nginx's own."""

import socket
import struct
import threading
import time

# A reset while the client still has unread data may be read as a clean
# close under Wine: the relay pauses first, so that the client has read the
# bytes before the reset arrives.
PAUSE_BEFORE_RESET_S = 0.3


class CuttingRelay:
    def __init__(self, listen, upstream, cuts):
        """`cuts`: for the first len(cuts) connections, how many bytes of the
        answer pass before the reset."""
        self.listen = listen
        self.upstream = upstream
        self._cuts = list(cuts)
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._threads = []
        self._sockets = []
        self.passed = []  # bytes of each answer that reached the client, in order of connection
        self._listener = None

    def start(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(self.listen)
        listener.listen(8)
        listener.settimeout(0.2)
        self._listener = listener
        self._spawn(self._accept_loop)
        return self

    def stop(self):
        self._stopping.set()
        with self._lock:
            sockets = list(self._sockets)
        for each in sockets:
            try:
                each.close()
            except OSError:
                pass
        for thread in self._threads:
            thread.join(timeout=10)
        if self._listener is not None:
            self._listener.close()

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        thread.start()
        self._threads.append(thread)

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                cut = self._cuts.pop(0) if self._cuts else None
                index = len(self.passed)
                self.passed.append(0)
            try:
                server = socket.create_connection(self.upstream, timeout=10)
            except OSError:
                client.close()
                continue
            with self._lock:
                self._sockets += [client, server]
            self._spawn(self._pass, client, server, None, None)
            self._spawn(self._pass, server, client, cut, index)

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
