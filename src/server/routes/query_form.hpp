#pragma once
// Query strings read as application/x-www-form-urlencoded forms. Reading never fails.
#include <optional>
#include <string>
#include <string_view>

namespace app_agent::server::routes {

// "+" as a space, then percent-escapes (a malformed escape stays as written); bytes that are
// not UTF-8 become U+FFFD.
std::string decode_form_component(std::string_view encoded);

// A field name's first key: the part before any "." or "[".
std::string_view first_key(std::string_view name);

// The value of the field whose first key is `name`, when exactly one field has it; a field
// given twice or more counts as absent.
std::optional<std::string> single_form_field(std::string_view query, std::string_view name);

}  // namespace app_agent::server::routes
