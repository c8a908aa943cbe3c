// The hot paths the agent owns, one request's worth each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "desktop_state/desktop_state.hpp"
#include "log/log.hpp"
#include "server/response/response.hpp"
#include "server/routes/query_form.hpp"
#include "server/server/default_catcher.hpp"
#include "util/path.hpp"

namespace {

using namespace app_agent;

// A folder of the benchmark's own, under TMPDIR.
std::string bench_folder(const std::string& name) {
  const char* system_folder = std::getenv("TMPDIR");
  const std::string folder =
      util::join(system_folder && *system_folder ? system_folder : "/tmp", name);
  util::create_folders(folder);
  return folder;
}

void DecodeQuery(benchmark::State& state) {
  const std::string query = "path=project%2F42%3Ftab%3Dapi&user_id=user-1234&_method=GET";
  for (auto _ : state) {
    benchmark::DoNotOptimize(server::routes::single_form_field(query, "path"));
    benchmark::DoNotOptimize(server::routes::single_form_field(query, "user_id"));
  }
}
BENCHMARK(DecodeQuery);

void ReadStateFile(benchmark::State& state) {
  const std::string folder = bench_folder("agent-micro-bench");
  const std::string file = util::join(folder, "desktop.json");
  std::ofstream(file) << R"({"executablePath":"/bin/sh","authedUserIDs":["u1","u2","user-1234"],)"
                      << R"("protocol":"brelko","appOrigin":"https://app.brelko.com"})";
  config::Config config;
  config.location_base_path = folder;
  const ServerState server_state({}, config, folder);
  for (auto _ : state) {
    benchmark::DoNotOptimize(desktop_state::DesktopState::from_server_state(server_state));
  }
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}
BENCHMARK(ReadStateFile);

void BuildCatcherAnswer(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(server::server::default_catcher(404, "/no-such-path?a=1"));
  }
}
BENCHMARK(BuildCatcherAnswer);

void FinishHeaders(benchmark::State& state) {
  std::string wire;
  for (auto _ : state) {
    const auto response = server::response::json_response(R"({"canOpen":true})");
    server::response::serialize(response, true, wire);
    benchmark::DoNotOptimize(wire);
  }
}
BENCHMARK(FinishHeaders);

// One line into the log's file, the look at the log's path before it included: handed to the
// file's writer, and waited for.
void WriteLogLine(benchmark::State& state) {
  const std::string folder = bench_folder("agent-micro-bench-log");
  const std::string file = util::join(folder, "BrelkoAppAgent.log");
  const auto installed = log::install(
      {.file = util::UniqueFd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644)),
       .file_name = file,
       .reopen = {},
       .standard_output = false},
      log::Level::info);
  if (!installed) {
    state.SkipWithError(installed.error().text.c_str());
    return;
  }
  for (auto _ : state) {
    log::info("can-open answered for user {}", 1234);
    log::flush(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  }
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}
BENCHMARK(WriteLogLine);

// The look alone: whether the log's path still names the file written to.
void LookAtLogPath(benchmark::State& state) {
  const std::string folder = bench_folder("agent-micro-bench-look");
  const std::string file = util::join(folder, "BrelkoAppAgent.log");
  std::ofstream(file) << "";
  for (auto _ : state) {
    struct stat status {};
    benchmark::DoNotOptimize(::lstat(file.c_str(), &status));
  }
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}
BENCHMARK(LookAtLogPath);

}  // namespace

BENCHMARK_MAIN();
