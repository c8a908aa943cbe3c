#!/usr/bin/env python3
"""Prints the address of the main Debian archive as this machine's apt configuration has it.

The entry chosen is the one in /etc/apt/sources.list.d/*.sources (deb822 form) whose suites
name the machine's own release (VERSION_CODENAME of /etc/os-release), not its -security or
-updates suites: the archive that also serves sid and experimental. The address is never
written down anywhere else, so a machine with a mirror or a proxy uses that.

Usage: debian_archive_uri.py [sources folder] [os-release file]
"""
import glob
import os
import sys


def stanzas(text):
    """The deb822 paragraphs of a .sources file, as dicts of field name (lower case) to value."""
    paragraph = {}
    field = None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if paragraph:
                yield paragraph
            paragraph, field = {}, None
        elif line[0] in " \t" and field:
            paragraph[field] += " " + line.strip()
        elif ":" in line:
            field, value = line.split(":", 1)
            field = field.strip().lower()
            paragraph[field] = value.strip()


def release_codename(os_release):
    with open(os_release) as source:
        for line in source:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip('"')
    return None


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt/sources.list.d"
    os_release = sys.argv[2] if len(sys.argv) > 2 else "/etc/os-release"
    codename = release_codename(os_release)
    if not codename:
        sys.exit(f"debian_archive_uri: no VERSION_CODENAME in {os_release}")
    for path in sorted(glob.glob(os.path.join(folder, "*.sources"))):
        with open(path) as source:
            for entry in stanzas(source.read()):
                if entry.get("enabled", "yes").lower() == "no":
                    continue
                if "deb" not in entry.get("types", "").split():
                    continue
                if codename not in entry.get("suites", "").split():
                    continue
                uris = entry.get("uris", "").split()
                if uris:
                    print(uris[0].rstrip("/"))
                    return
    sys.exit(f"debian_archive_uri: no entry in {folder}/*.sources serves the suite {codename}")


if __name__ == "__main__":
    main()
