#!/usr/bin/env python3
"""Checks .github/workflows/macos.yml for what it must do, which the workflow schema cannot say:
an Apple silicon job that builds the suite universal with GoogleTest from its source and runs it
natively and under Rosetta 2, an Intel job that installs nothing and runs what the first one
handed over, Homebrew kept from updating, and actions at versions that run on Node 24.

Usage: check_workflow.py <workflow> <package check script>
"""
import re
import sys

import yaml

# The first major version of each action that runs on Node 24.
NODE24 = {"actions/checkout": 5, "actions/upload-artifact": 6, "actions/download-artifact": 7}


def fail(message):
    print(f"check_workflow: {message}", file=sys.stderr)
    sys.exit(1)


def runs(job):
    """The shell lines of a job's steps, joined."""
    return "\n".join(step.get("run", "") for step in job.get("steps", []))


def uses(job):
    return [step["uses"] for step in job.get("steps", []) if "uses" in step]


def check_actions(jobs):
    """Every action is one this check knows, at a version that runs on Node 24."""
    for name, job in jobs.items():
        for action in uses(job):
            repository, _, version = action.partition("@")
            if repository not in NODE24:
                fail(f"job {name} uses {action}, whose Node version this check does not know")
            major = re.fullmatch(r"v([0-9]+)(\.[0-9]+)*", version)
            if not major or int(major.group(1)) < NODE24[repository]:
                fail(f"job {name} uses {action}: the first version on Node 24 is "
                     f"v{NODE24[repository]}")


def check_hand_over(jobs, giver, taker, at_least=1):
    """`taker` waits for `giver` and downloads at least `at_least` artifacts, each one that
    `giver` uploads."""
    needs = jobs[taker].get("needs", [])
    if giver not in ([needs] if isinstance(needs, str) else needs):
        fail(f"job {taker} does not wait for {giver}")
    handed = {step.get("with", {}).get("name") for step in jobs[giver].get("steps", [])
              if step.get("uses", "").startswith("actions/upload-artifact@")}
    taken = {step.get("with", {}).get("name") for step in jobs[taker].get("steps", [])
             if step.get("uses", "").startswith("actions/download-artifact@")}
    if len(taken) < at_least or not taken <= handed:
        fail(f"job {taker} takes {taken}, but {giver} hands over {handed}")


def main(path, package_check):
    with open(path) as file:
        workflow = yaml.safe_load(file)
    with open(package_check) as file:
        package_script = file.read()
    jobs = workflow.get("jobs", {})

    apple_silicon = {name: job for name, job in jobs.items()
                     if re.fullmatch(r"macos-(1[4-9]|2[0-9])", str(job.get("runs-on", "")))}
    intel = {name: job for name, job in jobs.items()
             if re.fullmatch(r"macos-13|macos-[0-9]+-(intel|large)", str(job.get("runs-on", "")))}
    if len(apple_silicon) != 1 or len(intel) > 1 or len(apple_silicon) + len(intel) != len(jobs):
        fail(f"wants one Apple silicon job and at most one Intel job, has: "
             f"{ {name: job.get('runs-on') for name, job in jobs.items()} }")
    (silicon_name, silicon), = apple_silicon.items()
    silicon_runs = runs(silicon)

    environment = {**workflow.get("env", {})}
    for name, job in jobs.items():
        if "brew " in runs(job):
            job_environment = {**environment, **job.get("env", {})}
            for setting in ("HOMEBREW_NO_AUTO_UPDATE", "HOMEBREW_NO_INSTALLED_DEPENDENTS_CHECK"):
                if str(job_environment.get(setting)) != "1":
                    fail(f"job {name} runs brew without {setting}=1")

    check_actions(jobs)

    # Both architectures tested: the suite universal, GoogleTest from its source, run natively
    # and its x86_64 half under Rosetta 2, installed first where the image lacks it.
    for wanted in ("bash scripts/test.sh", "-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64",
                   "-DAPP_AGENT_GTEST_SOURCE=", "ctest ", "softwareupdate --install-rosetta",
                   "arch -x86_64 build-universal/tests/agent_tests", "bash scripts/package.sh",
                   "bash scripts/check_mac_package.sh"):
        if wanted not in silicon_runs:
            fail(f"job {silicon_name} lacks {wanted}")
    if not any(step.get("with", {}).get("repository") == "google/googletest"
               for step in silicon.get("steps", [])):
        fail(f"job {silicon_name} does not check out GoogleTest's source")

    if intel:
        (intel_name, intel_job), = intel.items()
        intel_runs = runs(intel_job)
        if "brew" in intel_runs:
            fail(f"job {intel_name} runs brew: Homebrew builds no Intel bottles")
        check_hand_over(jobs, silicon_name, intel_name, at_least=2)
        for wanted in ("build-universal/tests/agent_tests", "bash scripts/check_mac_package.sh"):
            if wanted not in intel_runs:
                fail(f"job {intel_name} lacks {wanted}")

    # What the package holds and how it starts.
    for wanted in ("lipo -archs", "for arch in arm64 x86_64", "codesign -d --verbose", "runtime",
                   "codesign -d --entitlements -", "com.apple.security.automation.apple-events",
                   "open -n --env APP_AGENT_LOCATION_BASE_PATH=", "can-open?user_id="):
        if wanted not in package_script:
            fail(f"{package_check} lacks {wanted}")
    for text, where in ((silicon_runs, path), (package_script, package_check)):
        code = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))
        if re.search(r"brew install.*spdlog|health-check", code):
            fail(f"{where} installs spdlog or asks /health-check, which waits for a consent "
                 "on a runner")


if __name__ == "__main__":
    main(*sys.argv[1:])
