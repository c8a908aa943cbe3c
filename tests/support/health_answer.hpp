#pragma once
// The health check's answer from a healthy agent of the tests' version.
#include <string>

namespace test_support {

inline std::string health_answer(bool autostart_enabled = true) {
  return std::string(R"({"healthy":true,"currentVersion":"0.0.9","autostartEnabled":)") +
         (autostart_enabled ? "true}" : "false}");
}

}  // namespace test_support
