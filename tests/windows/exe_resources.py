#!/usr/bin/env python3
"""The resources compiled into the agent's Windows executable, read from the PE file itself: the
manifest (UTF-8 as the active code page, asInvoker, Windows 10 and 11), the icon group holding the
product's icon, and the version resource carrying the project's version.

    exe_resources.py <BrelkoAppAgent.exe> <agent version> <icon .ico>

Exits 0 when every check holds, 1 when one does not.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
NAMESPACES = {
    "asm1": "urn:schemas-microsoft-com:asm.v1",
    "asm3": "urn:schemas-microsoft-com:asm.v3",
    "compatibility": "urn:schemas-microsoft-com:compatibility.v1",
    "settings2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
}


def resources(image):
    """{(type, id): data} of every resource with a numeric type and id, first language each."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise ValueError("not a 64-bit (PE32+) image")
    # The third data directory is the resources'.
    resource_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]
    if resource_rva == 0:
        return {}
    table = [struct.unpack_from("<IIII", image, optional + optional_size + 40 * i + 8)
             for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} in no section")

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            if not name & 0x80000000:
                yield name, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            _, leaf = next(entries(languages & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + leaf)
            found[(kind, name)] = image[offset(rva):offset(rva) + size]
    return found


def version_strings(data):
    """The VS_FIXEDFILEINFO's file version and the StringFileInfo's values, from VS_VERSIONINFO."""
    strings = {}

    def node(start):
        length, value_length, text = struct.unpack_from("<HHH", data, start)
        if length < 6:
            raise ValueError(f"version node of length {length} at {start}")
        key_end = start + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[start + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if text else value_length
        if text and value_length:
            strings[key] = data[value:value + value_bytes].decode("utf-16-le").rstrip("\0")
        child = (value + value_bytes + 3) & ~3
        while child < start + length:
            child = (child + node(child) + 3) & ~3
        return length

    node(0)
    value = (6 + len("VS_VERSION_INFO\0") * 2 + 3) & ~3
    signature, _, ms, ls = struct.unpack_from("<IIII", data, value)
    if signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    exe, version, icon = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    failures = []

    def check(what, actual, expected):
        if actual != expected:
            failures.append(f"{what}: got {actual!r}, expected {expected!r}")

    found = resources(exe.read_bytes())

    manifest = found.get((RT_MANIFEST, 1))
    check("manifest resource 1 present", manifest is not None, True)
    if manifest is not None:
        root = ElementTree.fromstring(manifest)
        check("active code page", root.findtext(
            "asm3:application/asm3:windowsSettings/settings2019:activeCodePage", None,
            NAMESPACES), "UTF-8")
        level = root.find("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/"
                          "asm3:requestedExecutionLevel", NAMESPACES)
        check("execution level", None if level is None else level.get("level"), "asInvoker")
        check("supported systems", [system.get("Id") for system in root.findall(
            "compatibility:compatibility/compatibility:application/compatibility:supportedOS",
            NAMESPACES)], [WINDOWS_10_AND_11])

    # The icon group lists its images by id, each an RT_ICON holding the .ico's image as is.
    groups = [data for (kind, _), data in found.items() if kind == RT_GROUP_ICON]
    check("icon groups", len(groups), 1)
    ico = icon.read_bytes()
    ico_images = [ico[offset:offset + size] for size, offset in (
        struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        for i in range(struct.unpack_from("<H", ico, 4)[0]))]
    if groups:
        count = struct.unpack_from("<H", groups[0], 4)[0]
        ids = [struct.unpack_from("<H", groups[0], 6 + 14 * i + 12)[0] for i in range(count)]
        check("the group's images", [found.get((RT_ICON, i)) for i in ids], ico_images)

    data = found.get((RT_VERSION, 1))
    check("version resource 1 present", data is not None, True)
    if data is not None:
        numbers, strings = version_strings(data)
        expected = tuple(int(part) for part in version.split(".")) + (0,)
        check("fixed file version", numbers, expected)
        for key, value in (("FileVersion", version), ("ProductVersion", version),
                           ("ProductName", "BrelkoAppAgent"),
                           ("OriginalFilename", "BrelkoAppAgent.exe")):
            check(f"version string {key}", strings.get(key), value)

    for failure in failures:
        print(f"FAILED {failure}")
    if not failures:
        print("the executable's resources passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
