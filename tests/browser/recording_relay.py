"""A TCP relay in front of the agent that keeps the bytes each way, to see exactly what a browser
sends and what the agent answers."""

import socket
import threading
import urllib.parse


class Exchange:
    def __init__(self, request_head, status):
        lines = request_head.decode("latin-1").split("\r\n")
        self.method, self.target, _ = lines[0].split(" ", 2)
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        self.query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.target).query))
        self.status = status


def _request_heads(data):
    # Browsers send these GETs without a body.
    *heads, _ = data.split(b"\r\n\r\n")
    return heads


def _statuses(data):
    statuses = []
    while b"\r\n\r\n" in data:
        head, _, data = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        statuses.append(int(lines[0].split(" ")[1]))
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        data = data[length:]
    return statuses


class RecordingRelay:
    def __init__(self, listen, upstream):
        self.upstream = upstream
        self._server = socket.create_server(listen)
        self._lock = threading.Lock()
        self._connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._server.accept()
            except OSError:
                return
            try:
                agent = socket.create_connection(self.upstream)
            except OSError:
                client.close()
                continue
            record = {"sent": bytearray(), "answered": bytearray(), "sockets": (client, agent)}
            with self._lock:
                self._connections.append(record)
            threading.Thread(target=self._pipe, args=(client, agent, record["sent"]),
                             daemon=True).start()
            threading.Thread(target=self._pipe, args=(agent, client, record["answered"]),
                             daemon=True).start()

    def _pipe(self, source, sink, kept):
        while True:
            try:
                chunk = source.recv(1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            # Kept before it is passed on, so whatever a page has seen is already here.
            with self._lock:
                kept += chunk
            try:
                sink.sendall(chunk)
            except OSError:
                break
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def exchanges(self):
        """Every request seen so far with the status the agent answered (None if not yet)."""
        result = []
        with self._lock:
            for record in self._connections:
                statuses = _statuses(bytes(record["answered"]))
                for i, head in enumerate(_request_heads(bytes(record["sent"]))):
                    result.append(Exchange(head, statuses[i] if i < len(statuses) else None))
        return result

    def close(self):
        # Wakes the accepting thread, without which the port stays taken until it returns.
        try:
            self._server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._server.close()
        with self._lock:
            for record in self._connections:
                for connection in record["sockets"]:
                    try:
                        connection.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                    connection.close()
