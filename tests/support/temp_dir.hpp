#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content,
                       mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script that records its arguments (one per line, in `record`), whether its standard
// input is the null device, then does `body`.
inline void write_fake_program(const std::filesystem::path& path,
                               const std::filesystem::path& record, const std::string& body) {
  write_file(path,
             "#!/bin/sh\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                 record.string() +
                 "'\n"
                 "if [ \"$(readlink /proc/self/fd/0)\" = /dev/null ]; then echo stdin:null >> '" +
                 record.string() + "'; fi\n" + body + "\n",
             0755);
}

}  // namespace test_support
