// The program as the host's integration tests and benchmarks run it: the same program, with the
// test hooks (test pages, test commands, a folder of web-process extensions) allowed. It is
// never installed.
#include <cstdio>
#include <string>

#include "lib/shell.h"
#include "webshell/webshell.h"

int main(int argc, char** argv) {
  kolmo::webshell::WebShell::allow_test_hooks();
  std::string error;
  int status = kolmo::shell::run(argc, argv, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "error while running the application: %s\n", error.c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}
