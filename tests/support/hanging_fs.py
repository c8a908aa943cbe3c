#!/usr/bin/env python3
"""A volume that stops answering, as a network share or a disk gone to sleep can: a FUSE file
system whose root and every folder name in it answer, and whose every look-up inside those
folders waits until the file system is unmounted (60 s at most). Each look-up that waits first
adds a line to a record. The system lets one look-up at a time wait in a folder, so calls meant
to hang side by side each look in a folder of their own.

Given a folder and a switch as well, the volume first answers every call from that folder, as a
disk that works, and stops answering any call (each recorded) once the switch file exists.

Usage: hanging_fs.py MOUNT_POINT RECORD [FOLDER SWITCH] (as root, with Debian's python3-fusepy)."""
import errno
import os
import stat
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations


class Hanging(Operations):
    def __init__(self, record):
        self.record = record
        self.gone = threading.Event()
        self.lock = threading.Lock()

    def hang(self, path):
        with self.lock, open(self.record, "a") as record:
            record.write(path + "\n")
        self.gone.wait(60)

    def getattr(self, path, fh=None):
        if path.count("/") == 1:
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        self.hang(path)
        raise FuseOSError(errno.ENOENT)

    def destroy(self, path):
        self.gone.set()


class AnswersUntilSwitched(Hanging):
    def __init__(self, record, folder, switch):
        super().__init__(record)
        self.folder = folder
        self.switch = switch

    def __call__(self, operation, path, *arguments):
        if operation != "destroy" and os.path.exists(self.switch):
            self.hang(path)
            raise FuseOSError(errno.EIO)
        return super().__call__(operation, path, *arguments)

    def real(self, path):
        return os.path.join(self.folder, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            status = os.fstat(fh) if fh is not None else os.lstat(self.real(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        names = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
                 "st_ctime", "st_ino")
        return {name: getattr(status, name) for name in names}

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_RDWR | os.O_CREAT, mode)

    def open(self, path, flags):
        return os.open(self.real(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW))

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    mount_point, record = sys.argv[1:3]
    if len(sys.argv) == 5:
        operations = AnswersUntilSwitched(record, *sys.argv[3:5])
    else:
        operations = Hanging(record)
    FUSE(operations, mount_point, foreground=True, nothreads=False)
