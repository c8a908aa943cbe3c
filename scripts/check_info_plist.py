#!/usr/bin/env python3
"""Checks a generated Info.plist against the agent's identity.

The identity header generated in the same build folder holds the values the plist must carry,
so both are checked to come from one place; the rest are fixed facts of the bundle.

Usage: check_info_plist.py <bundle>/Contents/Info.plist <build>/generated/identity.hpp [minimum]
(minimum: the macOS version the build was configured for, 10.13 unless given)
"""
import plistlib
import re
import sys


def identity_values(header_path):
    text = open(header_path).read()
    return dict(re.findall(r'std::string_view (\w+) = "([^"]*)";', text))


def main():
    plist_path, header_path = sys.argv[1], sys.argv[2]
    wanted_minimum = sys.argv[3] if len(sys.argv) > 3 else "10.13"
    with open(plist_path, "rb") as source:
        plist = plistlib.load(source)  # fails on anything that is not a well-formed plist
    identity = identity_values(header_path)
    expected = {
        "CFBundleExecutable": identity["product_name"],
        "CFBundleName": identity["product_name"],
        "CFBundleDisplayName": identity["product_name"],
        "CFBundleIdentifier": identity["bundle_identifier"],
        "CFBundleShortVersionString": identity["version"],
        "CFBundleVersion": identity["version"],
        "CFBundleGetInfoString": identity["description"],
        "LSMinimumSystemVersion": identity["minimum_system_version"],
        "CFBundlePackageType": "APPL",
        "CFBundleIconFile": "brelko-logo-512.icns",
        "LSUIElement": True,
    }
    failures = []
    minimum = identity.get("minimum_system_version")
    if minimum != wanted_minimum:
        failures.append(
            f"the identity's minimum system version is {minimum!r}, not {wanted_minimum!r}")
    for key, value in expected.items():
        if plist.get(key) != value:
            failures.append(f"{key} is {plist.get(key)!r}, expected {value!r}")
    usage = plist.get("NSAppleEventsUsageDescription", "")
    if "login" not in usage:
        failures.append(f"NSAppleEventsUsageDescription does not say why: {usage!r}")
    for failure in failures:
        print(f"{plist_path}: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
