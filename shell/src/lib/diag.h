#pragma once

#include <string>

namespace kolmo::shell {

// Prints one diagnostic line on standard error, at once.
void diag(const std::string& line);

// A printable form of text that may not be UTF-8.
std::string printable(const std::string& bytes);

}  // namespace kolmo::shell
