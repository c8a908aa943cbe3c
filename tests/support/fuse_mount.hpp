#pragma once
// A FUSE file system of the tests' own (a Python script), mounted for a test over a new folder
// and served by a process of its own until the object goes. Linux only; needs root, /dev/fuse and
// Debian's python3-fusepy, and says why when it cannot be had.
#ifdef __linux__
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/agent_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class FuseMount {
 public:
  // Mounts `script` at `dir / name`, with the mount point and then `arguments` as its arguments.
  FuseMount(const TempDir& dir, const std::string& name, const std::string& script,
            const std::vector<std::string>& arguments)
      : root_(dir / name) {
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
    make_folders(dir / (name + "-server"));
    std::vector<std::string> all = {script, root_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    server_ = std::make_unique<AgentProcess>("/usr/bin/python3", dir.path(),
                                             std::vector<std::string>{}, dir / (name + "-server"),
                                             AgentOptions{.file_size_limit = {}, .arguments = all});
    if (!eventually([this] { return mounted() || !server_->running(); })) {
      why_not_ = "the volume was not mounted in time";
    } else if (!mounted()) {
      why_not_ = "the volume could not be mounted (python3-fusepy?): " + server_->standard_error();
    }
  }

  ~FuseMount() { release(); }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  // Detached first, so that nothing new reaches it, then its server ended, which fails the calls
  // still waiting on it.
  void release() {
    if (why_not_.empty() && server_) ::umount2(root_.c_str(), MNT_DETACH);
    server_.reset();
  }

  // Empty when the volume is mounted; else why it is not.
  const std::string& why_not() const { return why_not_; }
  // Where the volume is mounted.
  const std::string& path() const { return root_; }

 private:
  bool mounted() const {
    struct stat root {
    }, parent{};
    return ::stat(root_.c_str(), &root) == 0 && ::stat((root_ + "/..").c_str(), &parent) == 0 &&
           root.st_dev != parent.st_dev;
  }

  std::string root_;
  std::string why_not_;
  std::unique_ptr<AgentProcess> server_;
};

}  // namespace test_support

#endif
