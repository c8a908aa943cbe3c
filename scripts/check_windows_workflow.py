#!/usr/bin/env python3
"""Checks .github/workflows/windows.yml for what it must do, which the workflow schema cannot say:
a Linux job that cross-builds on Debian 12 with the toolchain file and packs the installer, handing
the agent, its unit tests and the installer to a Windows job that runs the tests, installs
silently, asks the started agents /can-open with the web application's Origin, and uninstalls,
checking what is left; and actions at versions that run on Node 24.

Usage: check_windows_workflow.py <workflow>
"""
import sys

import yaml

# The macOS check is imported for its helpers; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
from check_workflow import check_actions, check_hand_over, fail, runs


def main(path):
    with open(path) as file:
        workflow = yaml.safe_load(file)
    jobs = workflow.get("jobs", {})
    linux = {name: job for name, job in jobs.items()
             if str(job.get("runs-on", "")).startswith("ubuntu-")}
    windows = {name: job for name, job in jobs.items()
               if str(job.get("runs-on", "")).startswith("windows-")}
    if len(linux) != 1 or len(windows) != 1 or len(jobs) != 2:
        fail(f"wants one Linux and one Windows job, has: "
             f"{ {name: job.get('runs-on') for name, job in jobs.items()} }")
    (linux_name, build), = linux.items()
    (windows_name, test), = windows.items()

    check_actions(jobs)

    if str(build.get("container", "")) != "debian:12":
        fail(f"job {linux_name} does not build in Debian 12, where the checks here build")
    for wanted in ("apt-get install", "g++-mingw-w64-x86-64-posix", "nsis",
                   "-DCMAKE_TOOLCHAIN_FILE=\"$PWD/cmake/mingw-w64.cmake\"",
                   "-DAPP_AGENT_TESTS=ON", "DISCOVERY_MODE=PRE_TEST", "cpack", "agent_tests.exe",
                   "-win64.exe"):
        if wanted not in runs(build):
            fail(f"job {linux_name} lacks {wanted}")

    check_hand_over(jobs, linux_name, windows_name)
    origin = test.get("env", {}).get("ORIGIN", "")
    if origin != "https://app.brelko.com":
        fail(f"job {windows_name} asks with Origin {origin!r}, not the web application's")
    for wanted in ("agent_tests.exe", "desktop.json", "APP_AGENT_SERVER_PORT", '"/S"',
                   "-win64.exe", "can-open?user_id=", 'Origin: $env:ORIGIN', "Uninstall.exe",
                   "CurrentVersion\\Run", "CurrentVersion\\Uninstall\\BrelkoAppAgent",
                   "OK ....."):
        if wanted not in runs(test):
            fail(f"job {windows_name} lacks {wanted}")


if __name__ == "__main__":
    main(*sys.argv[1:])
