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
    be made: a failure for root, for whom a skip would hide the test, else the status that tells
    CTest the test was skipped (user namespaces may be turned off)."""
    as_root = os.geteuid() == 0
    command = ["unshare", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if not as_root:
        command[1:1] = ["--user", "--map-root-user"]
    try:
        probe = subprocess.run(command + ["true"], capture_output=True, text=True,
                               timeout=timeout)
        reason = probe.stderr.strip() if probe.returncode != 0 else None
    except (OSError, subprocess.TimeoutExpired) as error:
        reason = str(error)
    if reason is not None:
        print(f"{'failed' if as_root else 'skipped'}: cannot make a network namespace: {reason}")
        return 1 if as_root else SKIPPED
    os.environ[_INSIDE] = "1"
    sys.stdout.flush()
    os.execvp(command[0], command + [sys.executable, *sys.argv])


def bring_up_loopback():
    ip = shutil.which("ip", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    subprocess.run([ip, "link", "set", "lo", "up"], check=True)
