#pragma once
// A volume that stops answering, mounted for a test: every look-up below its root hangs (see
// hanging_fs.py) until the volume goes with this object; or, made to answer at first, it works as
// a disk until told to stop answering. Linux only; needs root, /dev/fuse and Debian's
// python3-fusepy, and says why when it cannot be had.
#ifdef __linux__
#include <algorithm>
#include <string>
#include <vector>

#include "support/fuse_mount.hpp"

namespace test_support {

enum class AtFirst { hangs, answers };

class HangingVolume {
 public:
  explicit HangingVolume(const TempDir& dir, AtFirst at_first = AtFirst::hangs)
      : record_(dir / "hung-calls.txt"),
        switch_(dir / "stop-answering"),
        mount_(dir, "volume", HANGING_FS_SCRIPT, arguments(dir, at_first, record_, switch_)) {}

  // Ends the volume: detached first, so that nothing new reaches it, then its server, which
  // fails the calls that hang.
  void release() { mount_.release(); }

  // From now on, every call to a volume that answered at first hangs.
  void stop_answering() const { write_file(switch_, ""); }

  // Empty when the volume is mounted; else why it is not.
  const std::string& why_not() const { return mount_.why_not(); }
  const std::string& path() const { return mount_.path(); }
  // Look-ups hanging so far.
  std::size_t hung_calls() const {
    const std::string record = read_file(record_);
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
  }

 private:
  static std::vector<std::string> arguments(const TempDir& dir, AtFirst at_first,
                                            const std::string& record,
                                            const std::string& stop_switch) {
    if (at_first == AtFirst::hangs) return {record};
    make_folders(dir / "volume-files");
    return {record, dir / "volume-files", stop_switch};
  }

  std::string record_;
  std::string switch_;
  FuseMount mount_;
};

}  // namespace test_support

#endif
