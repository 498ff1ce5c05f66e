// Loaded into every process of a test run: the engine's web processes end the moment they are
// loaded, before they can tell the program their process id, as one killed or out of memory
// at its start does. Every other process goes on untouched.
#include <string.h>
#include <unistd.h>

extern char* program_invocation_short_name;

__attribute__((constructor)) static void end_web_processes(void) {
  if (strcmp(program_invocation_short_name, "WebKitWebProcess") == 0) _exit(9);
}
