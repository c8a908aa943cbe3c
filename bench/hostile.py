#!/usr/bin/env python3
"""Hostile loads on the agent, on 127.0.0.1 only, bounded in count and time.

1. Many connections each holding an unfinished request header of the largest size the agent
   takes: the agent's resident memory (now and at its peak) and whether a small request on a new
   connection is still answered.
2. Many requests whose commands hang: the agent's descriptors and threads while they wait.
3. Many whole requests with many small header fields, held while the login-item query hangs:
   the agent's resident memory while it holds them.
"""
import argparse
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HEADER_LIMIT = 64 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_field(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return line.split()[1]
    return "?"


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def request(port, target, timeout=10.0):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nOrigin: https://app.brelko.com\r\n"
                  "Connection: close\r\n\r\n".encode())
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
        return reply.split(b"\r\n", 1)[0].decode(errors="replace")


def start_agent(binary, folder, port, osascript_body):
    bin_dir = os.path.join(folder, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    fake = os.path.join(bin_dir, "osascript")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\n" + osascript_body + "\n")
    os.chmod(fake, 0o755)
    env = {
        "PATH": bin_dir + ":/usr/bin:/bin",
        "APP_AGENT_SERVER_PORT": str(port),
        "APP_AGENT_LOCATION_BASE_PATH": folder,
        "APP_AGENT_LOG_LEVEL": "error",
        "XDG_CONFIG_HOME": folder,  # never the user's own autostart folder
    }
    agent = subprocess.Popen([binary], env=env, cwd=folder, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return agent
        except OSError:
            time.sleep(0.05)
    agent.kill()
    sys.exit("the agent did not start")


def stop_agent(agent, port):
    try:
        request(port, "/shutdown", timeout=2)
    except OSError:
        pass
    try:
        agent.wait(timeout=10)
    except subprocess.TimeoutExpired:
        agent.kill()
        agent.wait()


def unfinished_headers(binary, connections):
    folder = tempfile.mkdtemp(prefix="agent-hostile-")
    port = free_port()
    agent = start_agent(binary, folder, port, "exit 0")
    try:
        print(f"resident memory at start: {int(proc_field(agent.pid, 'VmRSS')) / 1024:.1f} MiB")
        # Just short of the limit and never ended: the agent must hold all of it while it waits.
        partial = (b"GET /x HTTP/1.1\r\nHost: x\r\nX: " +
                   b"a" * (HEADER_LIMIT - 200) + b"\r\n")
        held = []
        began = time.monotonic()
        for _ in range(connections):
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(partial)
            held.append(s)
        sent = time.monotonic() - began
        time.sleep(0.5)  # let the agent read what was sent
        rss = int(proc_field(agent.pid, "VmRSS")) / 1024
        peak = int(proc_field(agent.pid, "VmHWM")) / 1024
        answer_began = time.monotonic()
        status = request(port, "/no-such-path")
        answered = time.monotonic() - answer_began
        refused = 0
        for s in held:
            s.setblocking(False)
            try:
                refused += s.recv(64).startswith(b"HTTP/1.1 431")
            except OSError:
                pass
            s.close()
        print(f"{connections} connections with an unfinished {len(partial) // 1024} KiB header "
              f"(sent in {sent:.1f} s): resident memory {rss:.1f} MiB, peak {peak:.1f} MiB; "
              f"{refused} refused with 431 for lack of room")
        print(f"a new small request meanwhile: '{status}' in {answered * 1000:.0f} ms")
    finally:
        stop_agent(agent, port)
        shutil.rmtree(folder, ignore_errors=True)


def start_hanging_agent(binary):
    """An agent whose osascript hangs until the file `release` exists; the start-up's own
    script passes. Returns the agent, its folder, port and release file."""
    folder = tempfile.mkdtemp(prefix="agent-hostile-")
    port = free_port()
    release = os.path.join(folder, "release")
    started = os.path.join(folder, "started")
    agent = start_agent(binary, folder, port,
                        f"[ -e '{started}' ] || {{ : > '{started}'; exit 0; }}\n"
                        f"while [ ! -e '{release}' ]; do sleep 0.1; done\nprintf BrelkoAppAgent")
    return agent, folder, port, release


def hung_commands(binary, hung):
    agent, folder, port, release = start_hanging_agent(binary)
    try:
        before = (descriptors(agent.pid), proc_field(agent.pid, "Threads"))
        for target in ("/health-check", "/enable-autostart"):
            waiting = []
            for _ in range(hung):
                s = socket.create_connection(("127.0.0.1", port), timeout=30)
                s.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nOrigin: https://app.brelko.com"
                          "\r\n\r\n".encode())
                waiting.append(s)
            time.sleep(1.0)  # let every request reach its command
            print(f"{hung} hung {target}: descriptors {descriptors(agent.pid)}, threads "
                  f"{proc_field(agent.pid, 'Threads')} (before: {before[0]}, {before[1]})")
            opened = time.monotonic()
            status = request(port, "/can-open?user_id=u")
            print(f"  /can-open meanwhile: '{status}' in {(time.monotonic() - opened) * 1000:.0f} ms")
            open(release, "w").close()
            for s in waiting:
                s.recv(4096)
                s.close()
            os.remove(release)
    finally:
        open(release, "w").close()
        stop_agent(agent, port)
        shutil.rmtree(folder, ignore_errors=True)


def held_requests(binary, held):
    agent, folder, port, release = start_hanging_agent(binary)
    try:
        # As many fields as the agent takes (with Host and Origin), then the same header in
        # far more fields, still under the 64 KiB header limit.
        for fields in (98, 10000):
            request = ("GET /health-check HTTP/1.1\r\nHost: x\r\nOrigin: https://app.brelko.com"
                       "\r\n" + "a: b\r\n" * fields + "\r\n").encode()
            waiting = []
            for _ in range(held):
                s = socket.create_connection(("127.0.0.1", port), timeout=30)
                s.sendall(request)
                waiting.append(s)
            time.sleep(1.0)  # let every request reach the hung query
            rss = int(proc_field(agent.pid, "VmRSS")) / 1024
            peak = int(proc_field(agent.pid, "VmHWM")) / 1024
            open(release, "w").close()
            statuses = {}
            for s in waiting:
                reply = s.recv(4096)
                status = reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/") else "none"
                statuses[status] = statuses.get(status, 0) + 1
                s.close()
            os.remove(release)
            answered = ", ".join(f"{count} got {status}" for status, count in sorted(statuses.items()))
            print(f"{held} held /health-check with {fields + 2} fields ({len(request)} bytes): "
                  f"resident memory {rss:.1f} MiB while held (peak {peak:.1f}); {answered}")
    finally:
        open(release, "w").close()
        stop_agent(agent, port)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("binary", nargs="?", default="build/with-macos-backend/BrelkoAppAgent",
                        help="the agent's executable (default: %(default)s)")
    parser.add_argument("connections", nargs="?", type=int, default=1000,
                        help="connections with an unfinished header (default: %(default)s)")
    parser.add_argument("hung", nargs="?", type=int, default=100,
                        help="requests of each login-item kind that hang (default: %(default)s)")
    parser.add_argument("--held", type=int, default=1000,
                        help="whole requests held while the query hangs (default: %(default)s)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        parser.error(f"no executable at {binary}")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 10240), hard))
    unfinished_headers(binary, args.connections)
    hung_commands(binary, args.hung)
    held_requests(binary, args.held)


if __name__ == "__main__":
    main()
