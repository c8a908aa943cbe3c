#pragma once
// Installs the process-wide log once, at debug level, into a temporary file, and reads what a
// test wrote to it.
#include <filesystem>
#include <string>

#include "application/logging_setup.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class LogCapture {
 public:
  LogCapture() : start_(std::filesystem::file_size(file())) {}

  // Everything logged since this capture was made.
  std::string text() const { return read_file(file()).substr(start_); }

  static const std::filesystem::path& file() {
    static const std::filesystem::path path = [] {
      static TempDir folder;
      app_agent::application::set_up_logging(folder.path(), app_agent::log::Level::debug,
                                             "BrelkoAppAgent");
      return folder / "BrelkoAppAgent.log";
    }();
    return path;
  }

 private:
  std::uintmax_t start_;
};

}  // namespace test_support
