#!/usr/bin/env python3
"""The Windows agent under wine, asked from the Linux side over real loopback: every route and
the Origin guard, launch at login as a Run value, opening the desktop application through the
brelko: handler, the log and its size rule, App.toml and the environment, a second start, and
the stops (/shutdown, WM_CLOSE as taskkill sends it, Ctrl-C in the console it was started
from, the end of the session), which need an X display for window messages: run under
xvfb-run.

    agent_under_wine.py <BrelkoAppAgent.exe> <agent version> <url_recorder.exe>
                        <console_starter.exe>

Exits 0 when every check holds, 1 when one does not.
"""

import http.client
import json
import os
import pty
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

ORIGIN = "https://app.brelko.com"
WAIT = 60
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
LOG_SIZE_LIMIT = 40000
CLASS_ROOTS = [r"HKEY_CURRENT_USER\Software\Classes", r"HKEY_LOCAL_MACHINE\Software\Classes"]
READY = "App Ready!"


def windows_path(path):
    # wine's drive Z: is the Linux root.
    return "Z:" + str(path).replace("/", "\\")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ask(port, target, origin=ORIGIN):
    """GET `target` from the agent on `port`, with `origin` as Origin (none when None)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
    connection.request("GET", target, headers={"Origin": origin} if origin else {})
    answer = connection.getresponse()
    body = answer.read().decode()
    connection.close()
    return answer.status, body


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False


def log_text(log):
    return log.read_text(errors="replace") if log.is_file() else ""


def last_line(log):
    return log_text(log).rstrip().rsplit("\n", 1)[-1]


def wine(*arguments):
    return subprocess.run(["wine", *arguments], capture_output=True, text=True, timeout=WAIT,
                          stdin=subprocess.DEVNULL)


def agent_environment(folder, port, environment=None):
    """The test's environment for an agent in `folder`: `environment` adds to it, or drops a
    variable given None."""
    chosen = {
        "WINEDEBUG": "-all",
        "APP_AGENT_SERVER_PORT": str(port),
        "APP_AGENT_LOCATION_BASE_PATH": windows_path(folder),
        "APP_AGENT_DESKTOP_STATE_FILE_LOCATION": windows_path(folder / "desktop.json"),
        **(environment or {}),
    }
    full = {key: value for key, value in os.environ.items() if not key.startswith("APP_AGENT_")}
    full.update({key: value for key, value in chosen.items() if value is not None})
    return full


class Agent:
    """The agent started under wine, in `folder` (where it looks for App.toml), with the state
    file and log below it."""

    def __init__(self, exe, folder, environment=None, listening=True, name="agent", port=None,
                 keep_run_value=False):
        self.folder = folder
        self.port = port or free_port()
        full = agent_environment(folder, self.port, environment)
        self.output_path = folder / f"{name}-output.txt"
        self.output = open(self.output_path, "wb")
        self.readies = self.log().count(READY)
        self.process = subprocess.Popen(["wine", str(exe)], env=full, cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        if listening:
            try:
                self.wait_until_listening()
            except Exception:
                self.stop()
                raise
            # The agent writes its Run value at start-up. Left there, the next wine session to
            # start, as a log-in does, would start an agent of its own beside the test's.
            if not keep_run_value:
                remove_run_value()

    def wait_until_listening(self):
        # It listens before its window exists, and logs READY once the window does: only then
        # can a window message reach it.
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and self.process.poll() is None:
            if listening(self.port) and self.log().count(READY) > self.readies:
                return
            time.sleep(0.2)
        raise RuntimeError(f"agent not ready on {self.port} (exit {self.process.poll()})")

    def output_text(self):
        self.output.flush()
        return self.output_path.read_text(errors="replace")

    def get(self, target, origin=ORIGIN):
        return ask(self.port, target, origin)

    def exit_status(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return "still running"

    def log(self):
        return log_text(self.folder / "logs" / "BrelkoAppAgent.log")

    def last_log_line(self):
        return last_line(self.folder / "logs" / "BrelkoAppAgent.log")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=WAIT)
        self.output.close()


def remove_run_value():
    wine("reg", "delete", RUN_KEY, "/v", "BrelkoAppAgent", "/f")


def run_value():
    query = wine("reg", "query", RUN_KEY, "/v", "BrelkoAppAgent")
    if query.returncode != 0:
        return None
    for line in query.stdout.splitlines():
        if "BrelkoAppAgent" in line and "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def register_handler(recorder, record):
    """The recorder as the brelko: handler, for the user and, because wine 8 does not merge the
    user's classes into the view the shell consults, for the machine as well. On Windows the
    desktop application registers its scheme for the user alone, and that is what the agent
    meets."""
    def quoted(text):
        return text.replace("\\", "\\\\").replace('"', '\\"')

    command = f'"{windows_path(recorder)}" "{windows_path(record)}" "%1"'
    lines = ["Windows Registry Editor Version 5.00", ""]
    for root in CLASS_ROOTS:
        lines += [f"[{root}\\brelko]", '@="URL:brelko"', '"URL Protocol"=""', "",
                  f"[{root}\\brelko\\shell\\open\\command]", f'@="{quoted(command)}"', ""]
    registration = record.parent / "brelko-handler.reg"
    registration.write_bytes("\r\n".join(lines).encode("utf-16"))
    imported = wine("reg", "import", windows_path(registration))
    if imported.returncode != 0:
        raise RuntimeError(f"reg import failed: {imported.stdout}{imported.stderr}")


def unregister_handler():
    for root in CLASS_ROOTS:
        wine("reg", "delete", f"{root}\\brelko", "/f")


def recorded_launches(record, count):
    """The argument lists the recorder wrote down, once `count` of them are there."""
    launches = []
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        text = record.read_text(encoding="utf-8") if record.exists() else ""
        launches = [block.split("\n")[:-1] for block in text.split("--\n")[:-1]]
        if len(launches) >= count:
            return launches
        time.sleep(0.2)
    return launches


def routes_and_launch_at_login(exe, folder, version, check):
    agent = Agent(exe, folder, keep_run_value=True)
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
        check("/disable-autostart", agent.get("/disable-autostart"), (200, '{"success":true}'))
        check("Run value after /disable-autostart", run_value(), None)
        check("/health-check after /disable-autostart",
              json.loads(agent.get("/health-check")[1])["autostartEnabled"], False)
        check("/enable-autostart", agent.get("/enable-autostart"), (200, '{"success":true}'))
        check("Run value after /enable-autostart", run_value(), expected_value)
        remove_run_value()

        check("/shutdown", agent.get("/shutdown"), (200, '{"success":true}'))
        check("exit status after /shutdown", agent.exit_status(), 0)
        check("last log line after /shutdown", agent.last_log_line()[-8:], "OK .....")
    finally:
        agent.stop()


def opening_through_the_handler(exe, folder, recorder, check):
    record = folder / "launches.txt"
    register_handler(recorder, record)
    agent = Agent(exe, folder)
    try:
        # What the page sends as `path`, and the one argument the handler must be given: a
        # quote would end the handler's "%1", so it arrives percent-encoded.
        cases = [
            ("doc/1?a=1&b=2", "brelko://doc/1?a=1&b=2"),
            ("doc#section", "brelko://doc#section"),
            ("a b", "brelko://a b"),
            ("a%20b", "brelko://a%20b"),
            ("caf\u00e9/\u6587", "brelko://caf\u00e9/\u6587"),
            ('say "hi" x', "brelko://say %22hi%22 x"),
        ]
        for path, _ in cases:
            query = urllib.parse.urlencode({"path": path, "user_id": "u1"})
            check(f"/open-url of {path!r}", agent.get(f"/open-url?{query}"),
                  (200, '{"opened":true}'))
        check("/open-url for a user not signed in",
              agent.get("/open-url?path=doc&user_id=u3"), (200, '{"opened":false}'))
        # Each launch is a process of its own: they may write in any order.
        launches = recorded_launches(record, len(cases))
        check("what the handler was given", sorted(launches), sorted([url] for _, url in cases))
    finally:
        agent.stop()
        unregister_handler()


def log_and_configuration(exe, folder, check):
    log = folder / "logs" / "BrelkoAppAgent.log"
    # The size rule: a log at the limit is kept, one past it is emptied at start.
    for size in (LOG_SIZE_LIMIT, LOG_SIZE_LIMIT + 1):
        log.parent.mkdir(exist_ok=True)
        log.write_bytes(b"x" * size)
        agent = Agent(exe, folder)
        try:
            agent.get("/shutdown")
            check(f"exit status with a log of {size} bytes", agent.exit_status(), 0)
            check(f"log of {size} bytes kept", agent.log().startswith("x" * size),
                  size == LOG_SIZE_LIMIT)
            check(f"log of {size} bytes emptied", agent.log().startswith("["),
                  size > LOG_SIZE_LIMIT)
        finally:
            agent.stop()

    # App.toml in the working folder, and the environment above it.
    app_port, environment_port = free_port(), free_port()
    (folder / "App.toml").write_text(f'server_port = {app_port}\nlog_level = "debug"\n')
    try:
        agent = Agent(exe, folder, {"APP_AGENT_SERVER_PORT": None}, port=app_port)
        try:
            check("/health-check on App.toml's port", agent.get("/health-check")[0], 200)
            check("debug lines from App.toml's level", "[DEBUG]" in agent.log(), True)
            agent.get("/shutdown")
            check("exit status, App.toml's port", agent.exit_status(), 0)
        finally:
            agent.stop()
        agent = Agent(exe, folder, port=environment_port)
        try:
            check("/health-check on the environment's port", agent.get("/health-check")[0], 200)
            agent.get("/shutdown")
            check("exit status, the environment's port", agent.exit_status(), 0)
        finally:
            agent.stop()
    finally:
        (folder / "App.toml").unlink()

    # Start-up failures stop before anything starts, with the reason on standard error.
    log.unlink()
    log.mkdir()
    failures = [
        ({"APP_AGENT_SERVER_PORT": "70000"}, "error while getting configs: "),
        ({"APP_AGENT_LOG_LEVEL": "verbose"}, "error while parsing log level: "),
        ({}, f"error while building application: failed to open log file "
             f"{windows_path(log)}: it is a folder, not a regular file"),
    ]
    for environment, message in failures:
        agent = Agent(exe, folder, environment, listening=False, name="failed")
        try:
            check(f"exit status with {environment}", agent.exit_status(), 1)
            check(f"output with {environment}", agent.output_text()[:len(message)], message)
        finally:
            agent.stop()
    log.rmdir()

    # A second agent on a taken port fails; the first goes on.
    first = Agent(exe, folder)
    second = Agent(exe, folder, listening=False, name="second", port=first.port)
    try:
        check("exit status of a second agent", second.exit_status(), 1)
        check("second agent's error", "[app][ERROR] Err: binding failed" in second.output_text(),
              True)
        check("first agent after a second start", first.get("/no-such-path")[0], 404)
        first.get("/shutdown")
        check("exit status of the first agent", first.exit_status(), 0)
    finally:
        first.stop()
        second.stop()


def stops_windows_ask_for(exe, folder, console_starter, check):
    # What taskkill without /F and an installer send: WM_CLOSE to the agent's window.
    agent = Agent(exe, folder)
    try:
        check("taskkill's exit status", wine("taskkill", "/im", "BrelkoAppAgent.exe").returncode,
              0)
        check("exit status after WM_CLOSE", agent.exit_status(), 0)
        check("last log line after WM_CLOSE", agent.last_log_line()[-8:], "OK .....")
    finally:
        agent.stop()
    # Ctrl-C in the console it was started from. wine makes a console that passes the key on
    # only for a terminal, so the starter gets one.
    port = free_port()
    log = folder / "logs" / "BrelkoAppAgent.log"
    logged_before = len(log_text(log))
    terminal, terminal_end = pty.openpty()
    try:
        starter = subprocess.Popen(
            ["wine", str(console_starter), str(port), windows_path(log), READY,
             windows_path(exe)],
            env=agent_environment(folder, port), cwd=folder,
            stdin=terminal_end, stdout=terminal_end, stderr=terminal_end)
        os.close(terminal_end)
        try:
            check("exit status after Ctrl-C", starter.wait(timeout=2 * WAIT), 0)
        except subprocess.TimeoutExpired:
            starter.kill()
            check("exit status after Ctrl-C", "still running", 0)
        # This agent's own lines, not those of the one before it in the same log.
        logged = log_text(log)[logged_before:].rstrip()
        check("log lines after Ctrl-C", (READY in logged, logged[-8:]), (True, "OK ....."))
    finally:
        os.close(terminal)
    # Log-off and shut-down: WM_QUERYENDSESSION, then WM_ENDSESSION to every top-level window.
    agent = Agent(exe, folder)
    try:
        wine("wineboot", "--end-session")
        check("exit status at the end of the session", agent.exit_status(), 0)
        check("last log line at the end of the session", agent.last_log_line()[-8:], "OK .....")
    finally:
        agent.stop()


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    exe, version = Path(sys.argv[1]).resolve(), sys.argv[2]
    recorder, console_starter = Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve()
    failures = []

    def check(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}: got {actual!r}, expected {expected!r}")

    phases = [
        ("routes and launch at login", lambda folder: routes_and_launch_at_login(
            exe, folder, version, check)),
        ("opening through the handler", lambda folder: opening_through_the_handler(
            exe, folder, recorder, check)),
        ("log and configuration", lambda folder: log_and_configuration(exe, folder, check)),
        ("stops", lambda folder: stops_windows_ask_for(exe, folder, console_starter, check)),
    ]
    for name, phase in phases:
        with tempfile.TemporaryDirectory(prefix="agent-under-wine-") as work:
            folder = Path(work)
            (folder / "desktop.json").write_text(json.dumps({
                "executablePath": r"C:\windows\notepad.exe",
                "authedUserIDs": ["u1", "team a/u2"],
                "protocol": "brelko",
                "appOrigin": ORIGIN,
            }))
            before = len(failures)
            try:
                phase(folder)
            except Exception as error:  # reported with the agents' output
                failures.append(f"{name}: {type(error).__name__}: {error}")
            finally:
                remove_run_value()
            if len(failures) > before:
                for output in sorted(folder.glob("*-output.txt")):
                    print(f"--- {name}: {output.name}:", output.read_text(errors="replace"))
                log = folder / "logs" / "BrelkoAppAgent.log"
                if log.is_file():
                    print(f"--- {name}: agent log:", log.read_text(errors="replace"))
    for failure in failures:
        print(f"FAILED {failure}")
    if failures:
        return 1
    print("the agent under wine passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
