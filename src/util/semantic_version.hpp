#pragma once
// MAJOR.MINOR.PATCH with an optional "-pre-release" and "+build".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app_agent::util {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  bool operator==(const SemanticVersion&) const = default;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace app_agent::util
