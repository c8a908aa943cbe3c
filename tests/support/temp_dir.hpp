#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it, and the
// few file operations the tests need.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/path.hpp"

namespace test_support {

using app_agent::util::join;

// Creates the folder and the folders above it; a test cannot go on without them.
inline void make_folders(const std::string& path) {
  if (auto made = app_agent::util::create_folders(path); !made) {
    throw std::runtime_error("cannot create " + path + ": " + made.error().text);
  }
}

// Creates the folder `path` (its parent exists) and says so, or says that the file system refuses
// its name: a Mac's own disk (APFS, HFS+) refuses a name that is not UTF-8 with EILSEQ.
inline bool make_folder_unless_name_refused(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EILSEQ) return false;
  throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
}

// Removes a file, a symbolic link (not what it points to) or a folder with everything in it.
inline void remove_all(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  // A test may have taken away the rights needed to empty it.
  ::chmod(path.c_str(), status.st_mode | S_IRWXU);
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
  }
  for (const auto& name : names) remove_all(join(path, name));
  ::rmdir(path.c_str());
}

// A file or an empty folder.
inline void remove_path(const std::string& path) {
  std::remove(path.c_str());
}

// Whether something exists at `path`, symbolic links followed.
inline bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

inline std::string canonical(const std::string& path) {
  auto resolved = app_agent::util::canonical(path);
  if (!resolved) {
    throw std::runtime_error(resolved.error().text);
  }
  return *std::move(resolved);
}

class TempDir {
 public:
  TempDir() {
    const char* system_folder = std::getenv("TMPDIR");
    std::string pattern =
        join(system_folder && *system_folder ? system_folder : "/tmp", "agent-test-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = std::move(pattern);
  }
  ~TempDir() { remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return join(path_, name); }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
  make_folders(std::string(app_agent::util::parent(path)));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script that records its arguments (one per line, in `record`), whether its standard
// input is the null device, then does `body`. It finds its own tools whatever PATH it is given,
// and none of them is a real `osascript` or `open`.
inline void write_fake_program(const std::string& path, const std::string& record,
                               const std::string& body) {
  write_file(path,
             "#!/bin/sh\n"
             "PATH=/bin:/usr/bin\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                 record +
                 "'\n"
                 "if [ /dev/stdin -ef /dev/null ]; then echo stdin:null >> '" +
                 record + "'; fi\n" + body + "\n",
             0755);
}

}  // namespace test_support
