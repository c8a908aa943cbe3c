"""Network and process namespaces of the test's own: only loopback exists inside, and every
process started there dies with the first one."""

import os
import shutil
import subprocess
import sys

SKIPPED = 77
_INSIDE = "BROWSER_TEST_INSIDE_NAMESPACES"


def inside():
    return os.environ.get(_INSIDE) == "1"


def run_script_inside(timeout):
    """Runs this script again as the first process of new namespaces; returns only when none can
    be made, with the status that tells CTest the test was skipped."""
    command = ["unshare", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        command[1:1] = ["--user", "--map-root-user"]
    try:
        probe = subprocess.run(command + ["true"], capture_output=True, text=True,
                               timeout=timeout)
        reason = probe.stderr.strip() if probe.returncode != 0 else None
    except (OSError, subprocess.TimeoutExpired) as error:
        reason = str(error)
    if reason is not None:
        print(f"skipped: cannot make a network namespace: {reason}")
        return SKIPPED
    os.environ[_INSIDE] = "1"
    sys.stdout.flush()
    os.execvp(command[0], command + [sys.executable, *sys.argv])


def bring_up_loopback():
    ip = shutil.which("ip", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    subprocess.run([ip, "link", "set", "lo", "up"], check=True)
