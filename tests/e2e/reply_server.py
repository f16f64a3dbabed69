"""A scripted HTTP server on the build's distribution address, for the
answers nginx will not give: a body cut off by a connection reset, a length
announced and never sent. Each request gets the next reply in order; once
they run out a connection is closed unanswered. Replies are plain bytes, so
what the program receives is exactly what a case wrote."""

import socket
import struct
import threading
import time

# How long a clean close waits for the client to hang up first.
CLIENT_HANGS_UP_S = 5.0


class Reply:
    """`data` is sent once the request has arrived; then, after `pause`
    seconds (cut short when the server stops or the client hangs up), the
    connection is closed cleanly ("close") or aborted with a reset
    ("reset"). A reset sent while the client still has unread data may be
    taken for a clean close under Wine: pause before it. Before a clean
    close the client gets a few seconds to hang up first, so that the port
    is not left in TIME_WAIT for the next case."""

    def __init__(self, data, then="close", pause=0.0):
        if then not in ("close", "reset"):
            raise ValueError(then)
        self.data = data
        self.then = then
        self.pause = pause


class ReplyServer:
    def __init__(self, host, port, replies):
        self.host = host
        self.port = port
        self._replies = list(replies)
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._threads = []
        self._connections = []
        self.requests = []  # the raw request heads, in order of arrival
        self._listener = None

    def start(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.host, self.port))
        listener.listen(8)
        listener.settimeout(0.2)
        self._listener = listener
        self._spawn(self._accept_loop)
        return self

    def stop(self):
        self._stopping.set()
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.close()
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

    def connection_count(self):
        """How many connections were accepted so far."""
        with self._lock:
            return len(self._connections)

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self._connections.append(connection)
            self._spawn(self._serve, connection)

    def _read_request(self, connection):
        head = b""
        connection.settimeout(30)
        while b"\r\n\r\n" not in head:
            chunk = connection.recv(4096)
            if not chunk:
                return None
            head += chunk
        return head

    def _serve(self, connection):
        try:
            request = self._read_request(connection)
            if request is None:
                return
            with self._lock:
                self.requests.append(request)
                reply = self._replies.pop(0) if self._replies else None
            if reply is None:
                return
            connection.sendall(reply.data)
            self._wait(connection, reply.pause if reply.then == "reset" else max(reply.pause, CLIENT_HANGS_UP_S))
            if reply.then == "reset":
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        finally:
            try:
                connection.close()
            except OSError:
                pass

    def _wait(self, connection, seconds):
        """Waits `seconds`, less when the server stops or the client hangs up."""
        deadline = time.monotonic() + seconds
        connection.settimeout(0.1)
        while not self._stopping.is_set() and time.monotonic() < deadline:
            try:
                if connection.recv(4096) == b"":
                    return
            except socket.timeout:
                continue
