#include "server/response/response.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <boost/beast/core/string.hpp>
#include <chrono>
#include <ctime>

#include "identity.hpp"
#include "server/response/reason_phrase.hpp"
#include "util/calendar.hpp"

namespace app_agent::server::response {

namespace http = boost::beast::http;

Response json_response(std::string_view body, util::ArenaAllocator<char> arena) {
  Response response{http::status::ok, 11, Body::value_type(body, arena), arena};
  describe_body(response, "application/json");
  return response;
}

void describe_body(Response& response, std::string_view type) {
  response.insert(http::field::content_type, type);
  // Not std::to_chars: libc++ offers it from macOS 10.15 on only.
  const fmt::format_int length(response.body().size());
  response.insert(http::field::content_length, std::string_view(length.data(), length.size()));
}

namespace {

// Written where the answer has none of its own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> defaults{{
    {"Server", identity::product_name},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "SAMEORIGIN"},
    {"Permissions-Policy", "interest-cohort=()"},
}};

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// The answer's own fields that the standard ones replace, and `Connection`, which goes last.
bool written_apart(http::field name) {
  return name == http::field::date || name == http::field::access_control_allow_origin ||
         name == http::field::vary || name == http::field::connection;
}

}  // namespace

void serialize(const Response& response, bool with_body, std::string& out) {
  // Written by hand: Beast's general serializer cost a tenth of a small request's time.
  out.clear();
  out += response.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  const unsigned status = response.result_int();
  out += static_cast<char>('0' + status / 100 % 10);
  out += static_cast<char>('0' + status / 10 % 10);
  out += static_cast<char>('0' + status % 10);
  out += ' ';
  out += reason_phrase(static_cast<std::uint16_t>(status));
  out += "\r\n";
  // Which of the defaults the answer has of its own, noted as its fields are written: a search of
  // the fields for each cost more than the whole pass.
  std::array<bool, defaults.size()> own{};
  bool any_own = false;
  for (const auto& field : response) {
    if (written_apart(field.name())) continue;
    const std::string_view name = field.name_string();
    append_field(out, name, field.value());
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      if (boost::beast::iequals(name, defaults[i].first)) own[i] = any_own = true;
    }
  }
  // The usual answer has none of them: one block then, rather than a field at a time.
  static const std::string all_defaults = [] {
    std::string block;
    for (const auto& [name, value] : defaults) append_field(block, name, value);
    return block;
  }();
  if (!any_own) {
    out += all_defaults;
  } else {
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      if (!own[i]) append_field(out, defaults[i].first, defaults[i].second);
    }
  }
  append_field(out, "Date", http_date());
  out += "Access-Control-Allow-Origin: *\r\nVary: Origin\r\n";
  for (const auto& field : response) {
    if (field.name() == http::field::connection) {
      append_field(out, field.name_string(), field.value());
    }
  }
  out += "\r\n";
  if (with_body) out += response.body();
}

const std::string& http_date() {
  // Formatted once per second per thread; the hot path only compares the second.
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != cached_second) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm utc = util::utc_calendar(now);
    cached =
        fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[utc.tm_wday], utc.tm_mday,
                    months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    cached_second = now;
  }
  return cached;
}

}  // namespace app_agent::server::response
