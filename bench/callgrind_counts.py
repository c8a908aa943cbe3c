#!/usr/bin/env python3
"""Instructions and allocations (calls to malloc, realloc and calloc) per request from a
callgrind dump that covers N requests.

Usage: python3 bench/callgrind_counts.py DUMP N LABEL"""
import re
import sys

ALLOCATORS = {"malloc", "__libc_malloc", "realloc", "__libc_realloc", "calloc", "__libc_calloc"}


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    dump, count, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    names = {}
    called = None
    total = 0
    allocations = 0
    with open(dump, errors="replace") as lines:
        for line in lines:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
                continue
            # Function names are given once in full, then by their number alone.
            match = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if match:
                if match.group(3):
                    names[match.group(2)] = match.group(3)
                if match.group(1) == "cfn":
                    called = names.get(match.group(2))
                continue
            if line.startswith("calls=") and called in ALLOCATORS:
                allocations += int(line[6:].split()[0])
    print(f"{label}: {total / count:.0f} instructions, {allocations / count:.2f} allocations a request")


if __name__ == "__main__":
    main()
