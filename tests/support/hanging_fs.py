#!/usr/bin/env python3
"""A volume that stops answering, as a network share or a disk gone to sleep can: a FUSE file
system whose root and every folder name in it answer, and whose every look-up inside those
folders waits until the file system is unmounted (60 s at most). Each look-up that waits first
adds a line to a record. The system lets one look-up at a time wait in a folder, so calls meant
to hang side by side each look in a folder of their own.

Usage: hanging_fs.py MOUNT_POINT RECORD (as root, with Debian's python3-fusepy)."""
import errno
import stat
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations


class Hanging(Operations):
    def __init__(self, record):
        self.record = record
        self.gone = threading.Event()
        self.lock = threading.Lock()

    def getattr(self, path, fh=None):
        if path.count("/") == 1:
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        with self.lock, open(self.record, "a") as record:
            record.write(path + "\n")
        self.gone.wait(60)
        raise FuseOSError(errno.ENOENT)

    def destroy(self, path):
        self.gone.set()


if __name__ == "__main__":
    mount_point, record = sys.argv[1:3]
    FUSE(Hanging(record), mount_point, foreground=True, nothreads=False)
