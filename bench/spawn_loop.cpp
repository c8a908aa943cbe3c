// Runs a command over and over from several threads, the way /health-check runs `osascript`,
// and prints how many runs a second completed: the ceiling for /health-check.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "shell/posix/command_runner.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: spawn_loop PROGRAM THREADS SECONDS\n");
    return 2;
  }
  const app_agent::shell::Command command{
      .program = argv[1],
      .arguments = {"-e", "tell application \"System Events\" to get the name of every login item"},
      .search_path = false,
      .capture_output = true};
  const int threads = std::atoi(argv[2]);
  const auto duration = std::chrono::seconds(std::atoi(argv[3]));
  std::atomic<bool> stop{false};
  std::atomic<long> runs{0};
  std::vector<std::thread> workers;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        app_agent::shell::run_command(command);
        runs.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f\n", static_cast<double>(runs.load()) / seconds);
}
