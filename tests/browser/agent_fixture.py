"""The agent in a folder of its own, configured by environment variables, with a fake osascript
and a fake xdg-open first on PATH and a desktop state file that names an executable desktop
application."""

import json
import os
import socket
import subprocess
import time

LOGIN_ITEM = "BrelkoAppAgent"
AUTHED_USERS = ["u1", "team a/u2"]


def write_executable(path, text):
    path.write_text(text)
    path.chmod(0o755)


class Agent:
    def __init__(self, binary, folder, address, app_origin, wait):
        self.folder = folder
        self.address = address
        bin_folder = folder / "bin"
        bin_folder.mkdir(parents=True)
        self.login_items = folder / "login-items.txt"
        self.osascript_status = folder / "osascript-status.txt"
        self.set_login_items(LOGIN_ITEM, 0)
        # Answers the login-item list from a file, so each case chooses what the agent sees.
        write_executable(bin_folder / "osascript", f"""#!/bin/sh
printf '%s\\n' "$2" >> '{folder}/osascript-calls.txt'
case "$2" in *'every login item') cat '{self.login_items}';; esac
exit "$(cat '{self.osascript_status}')"
""")
        self.opened = folder / "opened-urls.txt"
        write_executable(bin_folder / "xdg-open", f"""#!/bin/sh
printf '%s\\n' "$*" >> '{self.opened}'
""")
        desktop_app = folder / "Brelko"
        write_executable(desktop_app, "#!/bin/sh\nexit 0\n")
        (folder / "desktop.json").write_text(json.dumps({
            "executablePath": str(desktop_app),
            "authedUserIDs": AUTHED_USERS,
            "protocol": "brelko",
            "appOrigin": app_origin,
        }))
        environment = {
            "PATH": f"{bin_folder}:/usr/bin:/bin",
            "HOME": str(folder),
            "APP_AGENT_SERVER_PORT": str(address[1]),
            "APP_AGENT_LOCATION_BASE_PATH": str(folder),
            "APP_AGENT_DESKTOP_STATE_FILE_LOCATION": str(folder / "desktop.json"),
            "APP_AGENT_LOGS_DIR_LOCATION": str(folder / "logs"),
        }
        for inherited in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if inherited in os.environ:
                environment[inherited] = os.environ[inherited]
        self.output = folder / "agent-output.txt"
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen([binary], cwd=folder, env=environment,
                                            stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT)
        self._wait_until_listening(wait)

    def _wait_until_listening(self, wait):
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and self.running():
            try:
                socket.create_connection(self.address, timeout=wait).close()
                return
            except OSError:
                time.sleep(0.05)
        output = self.output.read_text(errors="replace")[-2000:]
        raise RuntimeError(f"agent not listening on {self.address} (exit status "
                           f"{self.process.poll()}); its output:\n{output}")

    def set_login_items(self, listed, status):
        """What the fake osascript lists as login items, and its exit status."""
        self.login_items.write_text(listed)
        self.osascript_status.write_text(str(status))

    def opened_urls(self):
        """The URLs handed to xdg-open, in order."""
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def running(self):
        return self.process.poll() is None

    def log(self):
        log = self.folder / "logs" / "BrelkoAppAgent.log"
        return log.read_text(errors="replace") if log.exists() else ""

    def stop(self):
        if self.running():
            self.process.kill()
        self.process.wait()
