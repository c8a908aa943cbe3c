#!/usr/bin/env python3
"""The agent's Windows installer, made with CPack and run silently under wine: it installs for the
user into %LOCALAPPDATA%\\Programs\\BrelkoAppAgent and starts the agent, which answers over
loopback and writes its Run value; installed again, it stops the running agents (the one it
started and one started by hand) with WM_CLOSE, each ending with "OK ....." and the latter with
exit status 0, and starts the new one; the uninstaller stops that one the same way and removes the
files, the Run value and the uninstall key. Needs an X display (run under xvfb-run).

    installer_under_wine.py <cpack> <CPackConfig.cmake> <agent version>

Exits 0 when every check holds, 1 when one does not.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The sibling test is imported for its helpers; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
from agent_under_wine import (ORIGIN, READY, RUN_KEY, WAIT, Agent, ask, free_port, last_line,
                              listening, log_text, run_value, wine, windows_path)

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrelkoAppAgent"
LOG = Path("logs") / "BrelkoAppAgent.log"


def environment(**settings):
    """This environment without the agent's settings, then the given ones."""
    clean = {name: value for name, value in os.environ.items()
             if not name.upper().startswith("APP_AGENT_")}
    return {**clean, "WINEDEBUG": "-all",
            **{f"APP_AGENT_{name.upper()}": str(value) for name, value in settings.items()}}


def run_windows(program, arguments, env, output):
    # Into a file: the agent the installer starts keeps the streams it inherits.
    with open(output, "ab") as stream:
        return subprocess.run(["wine", str(program), *arguments], env=env, timeout=4 * WAIT,
                              stdin=subprocess.DEVNULL, stdout=stream,
                              stderr=subprocess.STDOUT).returncode


def registry_values(key):
    query = wine("reg", "query", key)
    if query.returncode != 0:
        return None
    values = {}
    for line in query.stdout.splitlines():
        match = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if match:
            values[match.group(1)] = match.group(2).strip()
    return values


def until(condition):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    cpack, config, version = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    failures = []

    def check(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}: got {actual!r}, expected {expected!r}")

    packing = subprocess.run([cpack, "--config", str(config)], cwd=config.parent,
                             capture_output=True, text=True, timeout=4 * WAIT)
    packed = re.search(r"package: (.*\.exe) generated", packing.stdout)
    if packing.returncode != 0 or not packed:
        print(packing.stdout, packing.stderr)
        print("FAILED cpack made no installer")
        return 1
    installer = Path(packed.group(1))
    print(f"installer {installer.name}: {installer.stat().st_size} bytes")

    local = wine("cmd", "/c", "echo", "%LOCALAPPDATA%").stdout.strip()
    folder_windows = local + r"\Programs\BrelkoAppAgent"
    folder = Path(wine("winepath", "-u", folder_windows).stdout.strip())
    exe_windows = folder_windows + r"\BrelkoAppAgent.exe"

    def forget_install():
        shutil.rmtree(folder, ignore_errors=True)
        wine("reg", "delete", UNINSTALL_KEY, "/f")
        wine("reg", "delete", RUN_KEY, "/v", "BrelkoAppAgent", "/f")

    forget_install()
    with tempfile.TemporaryDirectory(prefix="installer-under-wine-") as work:
        work = Path(work)
        output = work / "wine-output.txt"
        desktop = work / "desktop.json"
        desktop.write_text(json.dumps({
            "executablePath": r"C:\windows\notepad.exe",
            "authedUserIDs": ["u1"],
            "protocol": "brelko",
            "appOrigin": ORIGIN,
        }))
        state = windows_path(desktop)
        by_hand = None
        try:
            # The first install, and the agent it starts: its log where an installed agent keeps
            # it, beside it.
            first = free_port()
            settings = environment(server_port=first, desktop_state_file_location=state)
            check("first install's exit status", run_windows(installer, ["/S"], settings, output),
                  0)
            # Ready once its window exists, which it logs: WM_CLOSE can reach it from then on.
            check("agent started by the installer ready", until(
                lambda: listening(first) and READY in log_text(folder / LOG)), True)
            check("files installed", sorted(path.name for path in folder.iterdir()) if
                  folder.is_dir() else [], ["BrelkoAppAgent.exe", "Uninstall.exe",
                                            "copyright.txt", "logs"])
            check("/can-open of the started agent", ask(first, "/can-open?user_id=u1"),
                  (200, '{"canOpen":true}'))
            health = json.loads(ask(first, "/health-check")[1])
            check("version and launch at login of the started agent",
                  (health["currentVersion"], health["autostartEnabled"]), (version, True))
            check("Run value", run_value(), f'"{exe_windows}"')
            registered = registry_values(UNINSTALL_KEY) or {}
            for name, value in (("DisplayName", "BrelkoAppAgent"), ("DisplayVersion", version),
                                ("Publisher", "Brelko"), ("InstallLocation", folder_windows),
                                ("UninstallString", rf'"{folder_windows}\Uninstall.exe"')):
                check(f"uninstall key's {name}", registered.get(name), value)

            # A second agent, started by hand (with a folder of its own for its log), so that
            # its exit status can be seen; both are stopped by the next install.
            (work / "by-hand").mkdir()
            by_hand = Agent(folder / "BrelkoAppAgent.exe", work / "by-hand")
            second = free_port()
            settings = environment(server_port=second, desktop_state_file_location=state,
                                   logs_dir_location=windows_path(work / "logs"))
            check("install over running agents, exit status",
                  run_windows(installer, ["/S"], settings, output), 0)
            check("exit status of the agent started by hand", by_hand.exit_status(), 0)
            check("its log's last line", by_hand.last_log_line()[-8:], "OK .....")
            check("the installer's agent no longer listens", listening(first), False)
            check("its log's last line", last_line(folder / LOG)[-8:], "OK .....")
            check("the new agent ready", until(lambda: listening(second) and READY in log_text(
                work / "logs" / "BrelkoAppAgent.log")), True)
            check("/can-open of the new agent", ask(second, "/can-open?user_id=u1"),
                  (200, '{"canOpen":true}'))

            # The uninstaller copies itself away and returns: its work is waited for.
            check("uninstaller's exit status",
                  run_windows(folder / "Uninstall.exe", ["/S"], environment(), output),
                  0)
            check("install folder removed", until(lambda: not folder.exists()), True)
            check("the new agent no longer listens", listening(second), False)
            check("its log's last line", last_line(work / "logs" / "BrelkoAppAgent.log")[-8:],
                  "OK .....")
            check("Run value after uninstall", run_value(), None)
            check("uninstall key after uninstall", registry_values(UNINSTALL_KEY), None)
        except Exception as error:  # reported with wine's output
            failures.append(f"{type(error).__name__}: {error}")
        finally:
            if by_hand is not None:
                if by_hand.process.poll() is None:
                    by_hand.process.kill()
                by_hand.output.close()
            if failures:
                wine("taskkill", "/f", "/im", "BrelkoAppAgent.exe")
                forget_install()
        if failures:
            for failure in failures:
                print(f"FAILED {failure}")
            print("--- wine output:", output.read_text(errors="replace") if output.exists() else "")
            return 1
    print("the installer under wine passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
