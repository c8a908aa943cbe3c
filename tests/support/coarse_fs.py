#!/usr/bin/env python3
"""A volume that tells files apart less finely than a local disk, as a union file system or a
network share can: a FUSE file system passing everything through to a folder of the test's,
whose inode numbers come from the path (a file put in another's place by a rename gets the
same number) and whose times are whole seconds, the change time being the modification time
(which the test can set). It has no unnamed files (O_TMPFILE), as FUSE and NFS volumes often
have not. With a delay, every write waits that long first.

Usage: coarse_fs.py MOUNT_POINT BACKING_FOLDER [WRITE_DELAY_SECONDS]
(as root, with Debian's python3-fusepy)."""
import errno
import os
import sys
import time
import zlib

from fusepy import FUSE, FuseOSError, Operations


class Coarse(Operations):
    def __init__(self, backing, write_delay):
        self.backing = backing
        self.write_delay = write_delay

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    def getattr(self, path, fh=None):
        status = os.fstat(fh) if fh is not None else os.lstat(self._path(path))
        modified = int(status.st_mtime)
        return {
            "st_mode": status.st_mode,
            "st_nlink": status.st_nlink,
            "st_uid": status.st_uid,
            "st_gid": status.st_gid,
            "st_size": status.st_size,
            "st_ino": zlib.crc32(path.encode()) + 1,
            "st_atime": int(status.st_atime),
            "st_mtime": modified,
            "st_ctime": modified,
        }

    def access(self, path, mode):
        if not os.access(self._path(path), mode, follow_symlinks=False):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._path(path), mode, dev)

    def unlink(self, path):
        os.unlink(self._path(path))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode, follow_symlinks=False)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid, follow_symlinks=False)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._path(path), length)

    def statfs(self, path):
        status = os.statvfs(self._path(path))
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if self.write_delay:
            time.sleep(self.write_delay)
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    mount_point, backing = sys.argv[1:3]
    write_delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    # Nothing cached by the kernel: every status comes from here, as the test set it.
    FUSE(Coarse(backing, write_delay), mount_point, foreground=True, nothreads=False,
         use_ino=True, attr_timeout=0, entry_timeout=0, negative_timeout=0, direct_io=True)
