#!/usr/bin/env python3
"""Writes libc++'s availability header as Apple's toolchain sees it at a macOS 10.13 target.

libc++ marks what Apple's copy of the library has only from a later macOS (std::filesystem:
10.15, atomic waits: 11.0, ...) with availability attributes, which clang applies only when it
compiles for Apple. This copy takes the Apple branch everywhere and makes every mark newer than
10.13 count on Linux too, so a build that includes it first fails where a Mac build would.

Most marks become "unavailable": any use fails to compile. A group of marks that also comes as
a '#pragma clang attribute' push over whole headers (std::filesystem) cannot: the pragma takes
no "unavailable", and inside those headers classes with the group's mark are used by code
without it. There every function of the headers gets the "error" attribute instead, which fails
each call that is compiled (at -O0, every call in the program); the group's own mark stays as it
is (ignored on Linux), and a mark that only names the group (to_chars) becomes "unavailable".

Usage: apple_availability.py <libc++'s __availability> > <folder>/__availability
"""
import re
import sys

TARGET = (10, 13)
MARK = re.compile(r"availability\(macosx,strict,introduced=([0-9.]+)\)")
PUSHED = re.compile(r"__attribute__\(\(availability\(macosx[^)]*\)\)\), apply_to=[^)]*\)")
DEFINE = re.compile(r"^#\s*define\s+(\w+)")


def newer(version_text):
    return tuple(int(part) for part in version_text.split(".")) > TARGET


def translate(line, macro, groups):
    if macro in groups:
        return line
    if macro and not macro.endswith(("_PUSH", "_POP")):
        for group in groups:
            line = re.sub(rf"\b{group}\b", "__attribute__((unavailable))", line)
    mark = MARK.search(line)
    if not mark or not newer(mark.group(1)):
        return line
    if "clang attribute push" in line:
        message = f"available on macOS only from {mark.group(1)}"
        return PUSHED.sub(f'__attribute__((error(\\"{message}\\"))), apply_to=function', line)
    return MARK.sub("unavailable", line)


def main():
    text = open(sys.argv[1]).read()
    selectors = {
        "#if defined(_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS)\n": "#if 0\n",
        "#elif defined(__APPLE__)\n": "#elif 1\n",
    }
    for old, new in selectors.items():
        if text.count(old) != 1:
            sys.exit(f"{sys.argv[1]}: expected one '{old.strip()}'; the header has changed")
        text = text.replace(old, new)
    groups = {name[: -len("_PUSH")] for name in re.findall(r"define\s+(\w+_PUSH)\b", text)}
    lines, macro = [], None
    for line in text.splitlines(keepends=True):
        if match := DEFINE.match(line):
            macro = match.group(1)
        lines.append(translate(line, macro, groups))
        if not line.rstrip("\n").endswith("\\"):
            macro = None
    if not any("unavailable" in line for line in lines) or not groups:
        sys.exit(f"{sys.argv[1]}: no macOS availability marks found; the header has changed")
    # The feature-test macros of what is unavailable are switched off as on a Mac.
    print("#define __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__ 101300")
    print("".join(lines), end="")
    print("#undef __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__")


if __name__ == "__main__":
    main()
