#pragma once

#include <string>
#include <vector>

#include "common.h"
#include "kolmo/config.h"

namespace kolmo::services::fsvc {

// Whether `command` (the part after "fs:") is a file-system command answered here.
bool known(const std::string& command);

// Runs one file-system command synchronously (it may block on the disk: call it off the main
// thread). `args` holds the named arguments; `payload` the raw bytes of write_file.
Result run(const config::FsScope& scope, const std::string& command, const json& args,
           const std::vector<uint8_t>& payload, bool has_payload);

}  // namespace kolmo::services::fsvc
