// The hot paths the agent owns, one request's worth each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "desktop_state/desktop_state.hpp"
#include "server/cors/cors.hpp"
#include "server/response/response.hpp"
#include "server/routes/query_form.hpp"
#include "server/server/default_catcher.hpp"
#include "util/path.hpp"

namespace {

using namespace app_agent;

void DecodeQuery(benchmark::State& state) {
  const std::string query = "path=project%2F42%3Ftab%3Dapi&user_id=user-1234&_method=GET";
  for (auto _ : state) {
    benchmark::DoNotOptimize(server::routes::single_form_field(query, "path"));
    benchmark::DoNotOptimize(server::routes::single_form_field(query, "user_id"));
  }
}
BENCHMARK(DecodeQuery);

void ReadStateFile(benchmark::State& state) {
  const char* system_folder = std::getenv("TMPDIR");
  const std::string folder =
      util::join(system_folder && *system_folder ? system_folder : "/tmp", "agent-micro-bench");
  util::create_folders(folder);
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
  for (auto _ : state) {
    auto response = server::response::json_response(R"({"canOpen":true})");
    server::response::add_standard_headers(response);
    server::cors::Cors::on_response(response);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(FinishHeaders);

}  // namespace

BENCHMARK_MAIN();
