// The query decoder: any bytes decode to UTF-8, escapes round-trip, and a field's value depends
// only on the fields that name it.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "server/routes/query_form.hpp"
#include "util/utf8.hpp"

namespace {

using app_agent::server::routes::decode_form_component;
using app_agent::server::routes::first_key;
using app_agent::server::routes::single_form_field;
using app_agent::util::to_utf8_lossy;
using app_agent::util::valid_utf8;
using fuzz::check;

// Every byte as a percent-escape.
std::string escape_all(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    escaped += '%';
    escaped += digits[byte >> 4];
    escaped += digits[byte & 0xf];
  }
  return escaped;
}

void check_field(std::string_view query, std::string_view name) {
  const auto value = single_form_field(query, name);
  if (value) check(valid_utf8(*value), "a field's value is UTF-8");

  const std::string twice = std::string(query) + "&" + std::string(query);
  check(!single_form_field(twice, name), "every field given twice is absent");

  if (name != "zz") {
    const std::string with_other = std::string(query) + "&zz=1";
    check(single_form_field(with_other, name) == value, "another field changes nothing");
  }
  if (value) {
    const std::string alone = escape_all(name) + "=" + escape_all(*value);
    check(single_form_field(alone, name) == value, "an escaped field reads back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);

  const std::string decoded = decode_form_component(input);
  check(valid_utf8(decoded), "decoded text is UTF-8");
  check(decoded.size() <= 3 * input.size(), "decoding grows text at most threefold");
  if (input.find_first_of("%+") == std::string_view::npos && valid_utf8(input)) {
    check(decoded == input, "text without escapes decodes to itself");
  }
  check(decode_form_component(escape_all(input)) == to_utf8_lossy(input),
        "escaped bytes decode to the bytes");

  // The first field's own name, so that the query usually holds the field looked for.
  const std::string first_name = decode_form_component(input.substr(0, input.find_first_of("&=")));
  for (const std::string_view name :
       {std::string_view("user_id"), std::string_view("path"), first_key(first_name)}) {
    check_field(input, name);
  }
  return 0;
}
