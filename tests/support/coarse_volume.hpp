#pragma once
// A volume that tells files apart coarsely, mounted for a test: inode numbers from the path,
// whole-second times, no unnamed files, and optionally slow writes (see coarse_fs.py), over a
// folder of the test's. Linux only; needs root, /dev/fuse and Debian's python3-fusepy, and says
// why when it cannot be had.
#ifdef __linux__
#include <string>

#include "support/fuse_mount.hpp"

namespace test_support {

class CoarseVolume {
 public:
  // Every write through the volume waits `write_delay_seconds` first.
  explicit CoarseVolume(const TempDir& dir, double write_delay_seconds = 0)
      : backing_(made(dir / "coarse-backing")),
        mount_(dir, "coarse-volume", COARSE_FS_SCRIPT,
               {backing_, std::to_string(write_delay_seconds)}) {}

  // Empty when the volume is mounted; else why it is not.
  const std::string& why_not() const { return mount_.why_not(); }
  // Where the volume is mounted.
  const std::string& path() const { return mount_.path(); }
  // The folder that holds what the volume shows, for a look past it.
  const std::string& backing() const { return backing_; }

 private:
  static std::string made(const std::string& folder) {
    make_folders(folder);
    return folder;
  }

  std::string backing_;
  FuseMount mount_;
};

}  // namespace test_support

#endif
