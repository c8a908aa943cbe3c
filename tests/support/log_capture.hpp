#pragma once
// Installs the process-wide log once, at debug level, into a temporary file, and reads what a
// test wrote to it.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "application/logging_setup.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class LogCapture {
 public:
  LogCapture() : start_(size_of(written_file())) {}

  // Everything logged since this capture was made.
  std::string text() const { return read_file(written_file()).substr(start_); }

  static const std::string& file() {
    static const std::string path = [] {
      static TempDir folder;
      app_agent::application::set_up_logging(folder.path(), app_agent::log::Level::debug,
                                             "BrelkoAppAgent");
      return folder / "BrelkoAppAgent.log";
    }();
    return path;
  }

 private:
  // The file, once the log's writer has written what it was handed.
  static const std::string& written_file() {
    const std::string& path = file();
    app_agent::log::flush(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return path;
  }

  static std::size_t size_of(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return static_cast<std::size_t>(status.st_size);
  }

  std::size_t start_;
};

}  // namespace test_support
