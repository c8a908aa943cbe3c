// The test process raises its descriptor limit as the agent does at start: the containment
// tests hold a few hundred descriptors, over macOS's usual soft limit of 256.
#include <gtest/gtest.h>

#include "shell/posix/descriptor_limit.hpp"

namespace {

class DescriptorLimit : public ::testing::Environment {
 public:
  void SetUp() override { app_agent::shell::raise_descriptor_limit(); }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new DescriptorLimit);

}  // namespace
