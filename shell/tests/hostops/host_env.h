#pragma once
#include <string>

// The process's private temporary folder (also TMPDIR for GLib).
const std::string& host_test_temp_dir();
