// Runs a fuzz target once over each committed seed, without libFuzzer: the seeds become plain
// tests wherever libFuzzer is not (libc++ builds, other library versions).
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int seeds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string folder = argv[i];
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) {
      std::fprintf(stderr, "cannot read the seed folder %s\n", folder.c_str());
      return 1;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
      if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(entries);
    for (const auto& name : names) {
      std::FILE* file = std::fopen(name.c_str(), "rb");
      if (file == nullptr) {
        std::fprintf(stderr, "cannot read the seed %s\n", name.c_str());
        return 1;
      }
      std::string text;
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
      std::fclose(file);
      std::fprintf(stderr, "seed %s\n", name.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      ++seeds;
    }
  }
  std::fprintf(stderr, "%d seeds replayed\n", seeds);
  return seeds > 0 ? 0 : 1;
}
