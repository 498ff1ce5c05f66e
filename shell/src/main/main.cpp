#include <cstdio>
#include <string>

#include "lib/shell.h"

int main(int argc, char** argv) {
  std::string error;
  int status = kolmo::shell::run(argc, argv, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "error while running the application: %s\n", error.c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}
