#pragma once
// A volume that stops answering, mounted for a test: every look-up below its root hangs (see
// hanging_fs.py) until the volume goes with this object; or, made to answer at first, it works as
// a disk until told to stop answering. Linux only; needs root, /dev/fuse and Debian's
// python3-fusepy, and says why when it cannot be had.
#ifdef __linux__
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/agent_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

enum class AtFirst { hangs, answers };

class HangingVolume {
 public:
  explicit HangingVolume(const TempDir& dir, AtFirst at_first = AtFirst::hangs)
      : root_(dir / "volume"), record_(dir / "hung-calls.txt"), switch_(dir / "stop-answering") {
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
    make_folders(dir / "volume-server");
    std::vector<std::string> arguments = {HANGING_FS_SCRIPT, root_, record_};
    if (at_first == AtFirst::answers) {
      make_folders(dir / "volume-files");
      arguments.insert(arguments.end(), {dir / "volume-files", switch_});
    }
    server_ = std::make_unique<AgentProcess>(
        "/usr/bin/python3", dir.path(), std::vector<std::string>{}, dir / "volume-server",
        AgentOptions{.file_size_limit = {}, .arguments = arguments});
    if (!eventually([this] { return mounted() || !server_->running(); })) {
      why_not_ = "the volume was not mounted in time";
    } else if (!mounted()) {
      why_not_ = "the volume could not be mounted (python3-fusepy?): " + server_->standard_error();
    }
  }

  ~HangingVolume() { release(); }
  HangingVolume(const HangingVolume&) = delete;
  HangingVolume& operator=(const HangingVolume&) = delete;

  // Ends the volume: detached first, so that nothing new reaches it, then its server, which
  // fails the calls that hang.
  void release() {
    if (why_not_.empty() && server_) ::umount2(root_.c_str(), MNT_DETACH);
    server_.reset();
  }

  // From now on, every call to a volume that answered at first hangs.
  void stop_answering() const { write_file(switch_, ""); }

  // Empty when the volume is mounted; else why it is not.
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return root_; }
  // Look-ups hanging so far.
  std::size_t hung_calls() const {
    const std::string record = read_file(record_);
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
  }

 private:
  bool mounted() const {
    struct stat root {
    }, parent{};
    return ::stat(root_.c_str(), &root) == 0 && ::stat((root_ + "/..").c_str(), &parent) == 0 &&
           root.st_dev != parent.st_dev;
  }

  std::string root_;
  std::string record_;
  std::string switch_;
  std::string why_not_;
  std::unique_ptr<AgentProcess> server_;
};

}  // namespace test_support

#endif
