#!/usr/bin/env python3
"""The Windows agent under wine, asked from the Linux side over real loopback: every route and
the Origin guard, launch at login as a Run value, the log, and the stops (/shutdown, and
WM_CLOSE as taskkill sends it, which needs an X display for window messages: run under xvfb-run).

    agent_under_wine.py <BrelkoAppAgent.exe> <agent version>

Exits 0 when every check holds, 1 when one does not.
"""

import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ORIGIN = "https://app.brelko.com"
WAIT = 60
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
READY = "App Ready!"


def windows_path(path):
    # wine's drive Z: is the Linux root.
    return "Z:" + str(path).replace("/", "\\")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wine(*arguments):
    return subprocess.run(["wine", *arguments], capture_output=True, text=True, timeout=WAIT,
                          stdin=subprocess.DEVNULL)


class Agent:
    def __init__(self, exe, folder):
        self.folder = folder
        self.port = free_port()
        environment = {
            **os.environ,
            "WINEDEBUG": "-all",
            "APP_AGENT_SERVER_PORT": str(self.port),
            "APP_AGENT_LOCATION_BASE_PATH": windows_path(folder),
            "APP_AGENT_DESKTOP_STATE_FILE_LOCATION": windows_path(folder / "desktop.json"),
        }
        self.output = open(folder / "agent-output.txt", "wb")
        readies = self.log_text().count(READY)
        self.process = subprocess.Popen(["wine", str(exe)], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        # It listens before its window exists, and logs READY once the window does: only then
        # can WM_CLOSE reach it.
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
                if self.log_text().count(READY) > readies:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"agent not ready on {self.port} (exit {self.process.poll()})")

    def log_text(self):
        log = self.folder / "logs" / "BrelkoAppAgent.log"
        return log.read_text(errors="replace") if log.exists() else ""

    def get(self, target, origin=ORIGIN):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT)
        connection.request("GET", target, headers={"Origin": origin} if origin else {})
        answer = connection.getresponse()
        body = answer.read().decode()
        connection.close()
        return answer.status, body

    def exit_status(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return "still running"

    def last_log_line(self):
        return self.log_text().rstrip().rsplit("\n", 1)[-1]


def run_value():
    query = wine("reg", "query", RUN_KEY, "/v", "BrelkoAppAgent")
    if query.returncode != 0:
        return None
    for line in query.stdout.splitlines():
        if "BrelkoAppAgent" in line and "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, version = Path(sys.argv[1]).resolve(), sys.argv[2]
    failures = []

    def check(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}: got {actual!r}, expected {expected!r}")

    with tempfile.TemporaryDirectory(prefix="agent-under-wine-") as work:
        folder = Path(work)
        (folder / "desktop.json").write_text(json.dumps({
            "executablePath": r"C:\windows\notepad.exe",
            "authedUserIDs": ["u1", "team a/u2"],
            "protocol": "brelko",
            "appOrigin": ORIGIN,
        }))
        agent = Agent(exe, folder)
        try:
            health = {"healthy": True, "currentVersion": version, "autostartEnabled": True}
            cases = [
                ("/health-check", ORIGIN, 200, json.dumps(health, separators=(",", ":"))),
                ("/can-open?user_id=u1", ORIGIN, 200, '{"canOpen":true}'),
                ("/can-open?user_id=team+a%2Fu2", ORIGIN, 200, '{"canOpen":true}'),
                ("/can-open?user_id=u3", ORIGIN, 200, '{"canOpen":false}'),
                ("/health-check", None, 403, "403 Forbidden (/health-check)"),
                ("/can-open?user_id=u1", "https://evil.test", 403,
                 "403 Forbidden (/can-open?user_id=u1)"),
                ("/no-such-path?a=1", ORIGIN, 404, "404 Not Found (/no-such-path?a=1)"),
            ]
            for target, origin, status, body in cases:
                check(f"{target} from {origin}", agent.get(target, origin), (status, body))

            # Enabled at start-up: the Run value starts this very executable, quoted.
            expected_value = f'"{windows_path(exe)}"'
            check("Run value after start-up", run_value(), expected_value)
            check("/disable-autostart", agent.get("/disable-autostart"),
                  (200, '{"success":true}'))
            check("Run value after /disable-autostart", run_value(), None)
            check("/health-check after /disable-autostart", json.loads(
                agent.get("/health-check")[1])["autostartEnabled"], False)
            check("/enable-autostart", agent.get("/enable-autostart"), (200, '{"success":true}'))
            check("Run value after /enable-autostart", run_value(), expected_value)

            check("/shutdown", agent.get("/shutdown"), (200, '{"success":true}'))
            check("exit status after /shutdown", agent.exit_status(), 0)
            check("last log line after /shutdown", agent.last_log_line()[-8:], "OK .....")

            # What taskkill without /F and an installer send: WM_CLOSE to the agent's window.
            agent = Agent(exe, folder)
            check("taskkill's exit status", wine("taskkill", "/im", "BrelkoAppAgent.exe").returncode,
                  0)
            check("exit status after WM_CLOSE", agent.exit_status(), 0)
            check("last log line after WM_CLOSE", agent.last_log_line()[-8:], "OK .....")
        except Exception as error:  # reported with the agent's output
            failures.append(f"{type(error).__name__}: {error}")
        finally:
            if agent.process.poll() is None:
                agent.process.kill()
            agent.output.close()
            wine("reg", "delete", RUN_KEY, "/v", "BrelkoAppAgent", "/f")
        if failures:
            for failure in failures:
                print(f"FAILED {failure}")
            print("--- agent output:", (folder / "agent-output.txt").read_text(errors="replace"))
            log = folder / "logs" / "BrelkoAppAgent.log"
            print("--- agent log:", log.read_text(errors="replace") if log.exists() else "")
            return 1
    print("the agent under wine passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
