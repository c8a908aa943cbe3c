#include "application/run.hpp"

int main(int argc, char** argv) {
  app_agent::application::run(argc, argv);
}
