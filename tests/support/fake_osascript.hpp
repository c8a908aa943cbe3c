#pragma once
// Fake osascript programs, by what the agent asks of them: the agent's scripts list the login
// items, make one or delete one.
#include <string>

#include "support/temp_dir.hpp"

namespace test_support {

// Shell commands the fake runs, after recording its arguments and input.
struct OsascriptBehaviour {
  // When asked for the list of login items.
  std::string on_list = {};
  // When asked to make the agent's login item.
  std::string on_make = {};
  // Then, whatever it was asked.
  std::string then = {};
};

// `path` in single quotes for the fake's shell; the tests' paths hold no quote.
inline std::string shell_quoted(const std::string& path) {
  return "'" + path + "'";
}

inline void write_fake_osascript(const std::string& path, const std::string& record,
                                 const OsascriptBehaviour& behaviour) {
  std::string body;
  if (!behaviour.on_list.empty() || !behaviour.on_make.empty()) {
    body += "case \"$2\" in\n";
    if (!behaviour.on_list.empty()) body += "*'every login item')\n" + behaviour.on_list + ";;\n";
    if (!behaviour.on_make.empty()) body += "*'make login item'*)\n" + behaviour.on_make + ";;\n";
    body += "esac\n";
  }
  write_fake_program(path, record, body + behaviour.then);
}

}  // namespace test_support
