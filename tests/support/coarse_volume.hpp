#pragma once
// A volume that tells files apart coarsely, mounted for a test: inode numbers from the path,
// whole-second times, no unnamed files, and optionally slow writes (see coarse_fs.py), over a
// folder of the test's. Linux only; needs root, /dev/fuse and Debian's python3-fusepy, and says
// why when it cannot be had.
#ifdef __linux__
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/agent_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class CoarseVolume {
 public:
  // Every write through the volume waits `write_delay_seconds` first.
  explicit CoarseVolume(const TempDir& dir, double write_delay_seconds = 0)
      : root_(dir / "coarse-volume"), backing_(dir / "coarse-backing") {
    if (::geteuid() != 0) {
      why_not_ = "mounting a FUSE file system needs root";
      return;
    }
    for (const char* needed : {"/dev/fuse", "/usr/bin/python3"}) {
      if (!exists(needed)) {
        why_not_ = std::string("needs ") + needed;
        return;
      }
    }
    make_folders(root_);
    make_folders(backing_);
    make_folders(dir / "coarse-volume-server");
    server_ = std::make_unique<AgentProcess>(
        "/usr/bin/python3", dir.path(), std::vector<std::string>{}, dir / "coarse-volume-server",
        AgentOptions{
            .file_size_limit = {},
            .arguments = {COARSE_FS_SCRIPT, root_, backing_, std::to_string(write_delay_seconds)}});
    if (!eventually([this] { return mounted() || !server_->running(); })) {
      why_not_ = "the volume was not mounted in time";
    } else if (!mounted()) {
      why_not_ = "the volume could not be mounted (python3-fusepy?): " + server_->standard_error();
    }
  }

  ~CoarseVolume() {
    if (why_not_.empty() && server_) ::umount2(root_.c_str(), MNT_DETACH);
  }
  CoarseVolume(const CoarseVolume&) = delete;
  CoarseVolume& operator=(const CoarseVolume&) = delete;

  // Empty when the volume is mounted; else why it is not.
  const std::string& why_not() const { return why_not_; }
  // Where the volume is mounted.
  const std::string& path() const { return root_; }
  // The folder that holds what the volume shows, for a look past it.
  const std::string& backing() const { return backing_; }

 private:
  bool mounted() const {
    struct stat root {
    }, parent{};
    return ::stat(root_.c_str(), &root) == 0 && ::stat((root_ + "/..").c_str(), &parent) == 0 &&
           root.st_dev != parent.st_dev;
  }

  std::string root_;
  std::string backing_;
  std::string why_not_;
  std::unique_ptr<AgentProcess> server_;
};

}  // namespace test_support

#endif
