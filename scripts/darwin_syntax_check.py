#!/usr/bin/env python3
"""Compiles, syntax only, every C++ source of src/ and tests/ that a build compiles, with the
compiler flags given (an Apple target, and include folders instead of the machine's).

The sources and their own include folders and definitions come from the build's
compile_commands.json (a build configured for Darwin, so that it names the files a Mac
compiles); any include folder outside the source and build folders (the machine's copies of
the libraries) is left out, and the flags given bring them.

Usage: darwin_syntax_check.py <compile_commands.json> <source folder> <jobs> <clang++ flags>...
Prints how many files were compiled; fails when any does not compile.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def own_flags(arguments, keep_under):
    """The -I, -isystem and -D flags of one compile command that belong to the project."""
    flags, index = [], 0
    while index < len(arguments):
        argument = arguments[index]
        for prefix in ("-I", "-isystem", "-D"):
            if argument.startswith(prefix):
                value = argument[len(prefix):]
                if not value:
                    index += 1
                    value = arguments[index]
                if prefix == "-D" or os.path.realpath(value).startswith(keep_under):
                    flags += [prefix, value]
                break
        index += 1
    return flags


def main():
    commands_path, source, jobs = sys.argv[1:4]
    flags = sys.argv[4:]
    target = flags[flags.index("-target") + 1] if "-target" in flags else "the host"
    source = os.path.realpath(source)
    build = os.path.realpath(os.path.dirname(commands_path))
    keep_under = (source + os.sep, build + os.sep)
    with open(commands_path) as commands_file:
        entries = json.load(commands_file)
    units = []
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source)
        if relative.split(os.sep)[0] not in ("src", "tests") or not path.endswith(".cpp"):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        command = ["clang++", "-fsyntax-only"] + flags + own_flags(arguments, keep_under) + [path]
        units.append((relative, command))
    if not units:
        sys.exit(f"{commands_path}: no source of src/ or tests/ found")

    def compile_unit(unit):
        relative, command = unit
        result = subprocess.run(command, capture_output=True, text=True)
        return relative, result.returncode, result.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(int(jobs)) as pool:
        for relative, status, errors in pool.map(compile_unit, sorted(units)):
            if status != 0:
                failed.append(relative)
                print(errors, file=sys.stderr, end="")
    print(f"{target}: {len(units)} files compiled, {len(failed)} failed")
    if failed:
        sys.exit(f"{target}: these do not compile against Darwin's headers: {' '.join(failed)}")


if __name__ == "__main__":
    main()
