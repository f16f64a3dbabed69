#!/usr/bin/env python3
"""A TLS server that ends a body early in the ways nginx never does, for the
Schannel layer's tests: it answers every GET with a Content-Length of
2 * HALF bytes (byte i is i % 251), sends the first HALF bytes and then,
by the port it was reached on:

  close_notify PORT   a close_notify, and the TCP connection kept open
  fin PORT            a FIN between two records (no close_notify)
  fin_in_record PORT  part of the next record, then a FIN

Whatever came, the connection stays open until the client closes it, so a
client that waits for more waits for its own timeout.

    tls_body_end_server.py CERT KEY close_notify=PORT fin=PORT fin_in_record=PORT
"""
import socket
import ssl
import sys
import threading

HALF = 100 * 1000


def pattern(count):
    return bytes(i % 251 for i in range(count))


def flush(tls_out, sock):
    data = tls_out.read()
    if data:
        sock.sendall(data)


def serve(context, sock, ending):
    tls_in, tls_out = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(tls_in, tls_out, server_side=True)

    def pump(step):
        while True:
            try:
                return step()
            except ssl.SSLWantReadError:
                flush(tls_out, sock)
                data = sock.recv(65536)
                if not data:
                    raise EOFError
                tls_in.write(data)

    pump(tls.do_handshake)
    flush(tls_out, sock)
    request = b""
    while b"\r\n\r\n" not in request:
        request += pump(lambda: tls.read(65536))
    tls.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (2 * HALF) + pattern(HALF))
    flush(tls_out, sock)
    if ending == "close_notify":
        try:
            tls.unwrap()
        except ssl.SSLWantReadError:
            pass
        flush(tls_out, sock)
    elif ending == "fin":
        sock.shutdown(socket.SHUT_WR)
    else:
        tls.write(pattern(2 * HALF)[HALF:HALF + 1000])
        record = tls_out.read()
        sock.sendall(record[: len(record) // 2])
        sock.shutdown(socket.SHUT_WR)
    while sock.recv(65536):
        pass


def listen(context, port, ending):
    listener = socket.create_server(("127.0.0.1", port))
    while True:
        sock, _ = listener.accept()

        def run(sock=sock):
            with sock:
                try:
                    serve(context, sock, ending)
                except (OSError, ssl.SSLError, EOFError):
                    pass

        threading.Thread(target=run, daemon=True).start()


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(argv[0], argv[1])
    threads = []
    for spec in argv[2:]:
        ending, port = spec.split("=")
        thread = threading.Thread(target=listen, args=(context, int(port), ending), daemon=True)
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join()


if __name__ == "__main__":
    main(sys.argv[1:])
