#!/usr/bin/env python3
"""Sends N GET requests one after another on one keep-alive connection and prints the first
answer: the steady per-request work of a server, for strace and callgrind to divide by N.

Usage: python3 bench/keep_alive_client.py PORT PATH ORIGIN N"""
import socket
import sys


def main() -> None:
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    port, path, origin, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    request = (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: {origin}\r\n"
               "User-Agent: keep-alive-client\r\nAccept: */*\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pending = b""
        first = None
        for _ in range(count):
            connection.sendall(request)
            while b"\r\n\r\n" not in pending:
                pending += connection.recv(65536)
            head, _, rest = pending.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            while len(rest) < length:
                rest += connection.recv(65536)
            if first is None:
                first = head + b"\r\n\r\n" + rest[:length]
            pending = rest[length:]
    sys.stdout.write(first.decode(errors="replace") + "\n")


if __name__ == "__main__":
    main()
