#include "application/logging_setup.hpp"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/file_status.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"

namespace app_agent::application {
namespace {

// Keeps a failed write from reaching the other output: the failure is reported on standard
// error, the record is lost for this output only, and the agent carries on.
class ReportingSink final : public spdlog::sinks::sink {
 public:
  ReportingSink(std::shared_ptr<spdlog::sinks::sink> inner, std::string name, bool flush_each)
      : inner_(std::move(inner)), name_(std::move(name)), flush_each_(flush_each) {
    inner_->set_pattern("%v");
  }

  void log(const spdlog::details::log_msg& msg) override {
    try {
      inner_->log(msg);
      if (flush_each_) inner_->flush();
    } catch (const std::exception& e) {
      report(msg, e.what());
    }
  }
  void flush() override {
    try {
      inner_->flush();
    } catch (const std::exception&) {
    }
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  void report(const spdlog::details::log_msg& msg, const char* error) {
    std::fprintf(stderr, "failed to write a log record to %s (%s): %.*s\n", name_.c_str(), error,
                 static_cast<int>(msg.payload.size()), msg.payload.data());
  }

  std::shared_ptr<spdlog::sinks::sink> inner_;
  std::string name_;
  bool flush_each_;
};

// An over-size log from earlier runs is deleted; the size rule applies only here. `lstat` asks
// whether anything is at the path, a dangling link included; the size is then taken from the file
// as opened (links followed), so a file that cannot be opened stops start-up instead of being
// passed over, and the size measured is that of the file the logger will append to.
util::Result<> apply_size_rule(const std::string& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return {};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::Error{"failed to open log file " + file + ": " + util::system_error_text(errno)};
  }
  const bool measured = ::fstat(fd, &status) == 0;
  const int measure_error = errno;
  ::close(fd);
  if (!measured) {
    return util::Error{"failed to measure log file " + file + ": " +
                       util::system_error_text(measure_error)};
  }
  if (static_cast<std::uintmax_t>(status.st_size) > log_size_limit && ::unlink(file.c_str()) != 0) {
    return util::Error{"failed to delete log file " + file + ": " + util::system_error_text(errno)};
  }
  return {};
}

}  // namespace

util::Result<> set_up_logging(const std::string& folder, log::Level threshold,
                              std::string_view product_name) {
  if (!util::file_status(folder).exists) {
    if (auto made = util::create_folders(folder); !made) {
      return util::Error{"failed to create log folder " + folder + ": " + made.error().text};
    }
  }
  const std::string file = util::join(folder, std::string(product_name) + ".log");
  if (auto applied = apply_size_rule(file); !applied) return applied;

  std::shared_ptr<spdlog::sinks::sink> file_sink;
  try {
    file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false);
  } catch (const std::exception& e) {
    return util::Error{std::string("failed to open log file: ") + e.what()};
  }
  auto logger = std::make_shared<spdlog::logger>(
      "agent", spdlog::sinks_init_list{std::make_shared<ReportingSink>(file_sink, file, true),
                                       std::make_shared<ReportingSink>(
                                           std::make_shared<spdlog::sinks::stdout_sink_mt>(),
                                           "standard output", false)});
  logger->set_level(spdlog::level::trace);
  log::install(std::move(logger), threshold);
  return {};
}

}  // namespace app_agent::application
