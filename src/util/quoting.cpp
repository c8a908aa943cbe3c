#include "util/quoting.hpp"

namespace app_agent::util {

namespace {

std::string backslash_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string quoted(std::string_view text) {
  return '"' + backslash_escaped(text) + '"';
}

}  // namespace app_agent::util
