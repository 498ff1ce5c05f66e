#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolmo::hostops {

// Takes a PNG of the whole screen with the desktop's tools: `gnome-screenshot -f FILE`, and when
// that fails (or is not installed), ImageMagick's `import -window root FILE`. Blocks until the
// programs end, so call it on a worker thread. The file lives in a private folder of the system
// temporary folder that is removed afterwards. Returns false with the error text in *error.
bool capture_screenshot(std::vector<uint8_t>* png, std::string* error);

namespace detail {
// The same, with the temporary folder given (the system one is fixed for the process).
bool capture_screenshot_in(const std::string& temp_root, std::vector<uint8_t>* png,
                           std::string* error);
}  // namespace detail

}  // namespace kolmo::hostops
