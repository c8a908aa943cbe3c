#include "server/routes/query_form.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace app_agent::server::routes {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Read as it is written: no "+", no escape, and ASCII only (UTF-8 as it stands), as a query that
// the web application builds usually is.
bool plain(std::string_view encoded) {
  return std::all_of(encoded.begin(), encoded.end(), [](char c) {
    return c != '+' && c != '%' && static_cast<unsigned char>(c) < 0x80;
  });
}

}  // namespace

std::string decode_form_component(std::string_view encoded) {
  if (plain(encoded)) return std::string(encoded);
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
               hex_value(encoded[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return util::to_utf8_lossy(bytes);
}

std::string_view first_key(std::string_view name) {
  return name.substr(0, name.find_first_of(".["));
}

std::optional<std::string> single_form_field(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  int count = 0;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    const auto equals = field.find('=');
    const std::string_view raw_name = field.substr(0, equals);
    const bool named = plain(raw_name) ? first_key(raw_name) == name
                                       : first_key(decode_form_component(raw_name)) == name;
    if (!named) continue;
    if (++count > 1) return std::nullopt;
    found = equals == std::string_view::npos ? std::string{}
                                             : decode_form_component(field.substr(equals + 1));
  }
  return found;
}

}  // namespace app_agent::server::routes
