#include "application/run.hpp"

int main() {
  app_agent::application::run();
}
