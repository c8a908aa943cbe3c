#include "application/logging_setup.hpp"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "util/file_status.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"
#include "util/write_all.hpp"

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

// Appends each line, whole, to a log file the agent opened itself. Nothing is buffered, so every
// line is on disk as soon as it is written.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LogFileSink(util::UniqueFd file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    const auto written = util::write_all(file_.get(), std::string_view(line.data(), line.size()));
    if (!written) throw spdlog::spdlog_ex(written.error().text);
  }
  void flush_() override {}

 private:
  util::UniqueFd file_;
};

// Why what is at the log file's path is not a log file the agent may use, if it is not.
std::optional<std::string_view> not_a_log_file(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

struct OpenLogFile {
  util::UniqueFd fd;
  std::uintmax_t size;
};

// Opens the log file with `flags`, never through a final symbolic link and without waiting on a
// named pipe, and only when what was opened is a regular file.
util::Result<OpenLogFile> open_log_file(const std::string& file, int flags) {
  const auto refused = [&](std::string_view what) {
    return util::Error{"failed to open log file " + file + ": it is " + std::string(what) +
                       ", not a regular file"};
  };
  util::UniqueFd fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat status {};
  if (!fd) {
    // A link's own status says what it is; O_NOFOLLOW only says "too many levels of links".
    const int error = errno;
    if (::lstat(file.c_str(), &status) == 0) {
      if (const auto what = not_a_log_file(status.st_mode)) return refused(*what);
    }
    return util::Error{"failed to open log file " + file + ": " + util::system_error_text(error)};
  }
  if (::fstat(fd.get(), &status) != 0) {
    return util::Error{"failed to measure log file " + file + ": " +
                       util::system_error_text(errno)};
  }
  if (const auto what = not_a_log_file(status.st_mode)) return refused(*what);
  return OpenLogFile{std::move(fd), static_cast<std::uintmax_t>(status.st_size)};
}

// An over-size log from earlier runs is deleted; the size rule applies only here. `lstat` asks
// whether anything is at the path, a dangling link included; the size is then taken from the file
// as opened, so a file that cannot be opened stops start-up instead of being passed over.
util::Result<> apply_size_rule(const std::string& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return {};
  const auto old = open_log_file(file, O_RDONLY);
  if (!old) return old.error();
  if (old->size > log_size_limit && ::unlink(file.c_str()) != 0) {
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

  auto opened = open_log_file(file, O_WRONLY | O_APPEND | O_CREAT);
  if (!opened) return opened.error();
  auto file_sink = std::make_shared<LogFileSink>(std::move(opened->fd));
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
