#include "application/logging_setup.hpp"

#include "application/log_file_open.hpp"
#include "util/file_status.hpp"
#include "util/path.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::application {
namespace {

// The log folder, made only when missing: a regular file in its place is then the log file's
// failure. Then the log file in it, opened to be read and appended to.
util::Result<OpenLogFile> open_in_folder(const std::string& folder, const std::string& file) {
  if (!util::file_status(folder).exists) {
    if (auto made = util::create_folders(folder); !made) {
      return util::Error{"failed to create log folder " + folder + ": " + made.error().text};
    }
  }
  return open_log_file(file);
}

}  // namespace

util::Result<> set_up_logging(const std::string& folder, log::Level threshold,
                              std::string_view product_name) {
  const std::string file = util::join(folder, std::string(product_name) + ".log");
  auto opened = open_in_folder(folder, file);
  if (!opened) return opened.error();
  // Read as well as appended to: the last byte says whether an earlier run left a line unfinished.
  // An over-size log from earlier runs is emptied; the size rule applies only here. Emptied in
  // place, not deleted: an agent already running (this start will fail to bind) goes on writing
  // into the same file, and its lines must stay readable there.
  if (opened->size > log_size_limit) {
    if (auto emptied = empty_log_file(*opened); !emptied) {
      return util::Error{"failed to empty log file " + file + ": " + emptied.error().text,
                         emptied.error().system_code};
    }
  }
  // The same rules for a file opened afresh, when the one written to was removed or renamed away.
  auto reopen = [folder, file]() -> util::Result<util::UniqueFd> {
    auto again = open_in_folder(folder, file);
    if (!again) return again.error();
    return std::move(again->fd);
  };
  return log::install({.file = std::move(opened->fd),
                       .file_name = file,
                       .reopen = std::move(reopen),
                       .standard_output = true},
                      threshold);
}

}  // namespace app_agent::application
