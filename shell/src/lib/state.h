#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kolmo::shell {

// Plan paths handed to the program before an interface layer was ready to take them.
struct PendingOpens {
  std::mutex mutex;
  std::vector<std::string> files;
  bool ready = false;

  void append(const std::vector<std::string>& paths) {
    std::lock_guard lock(mutex);
    files.insert(files.end(), paths.begin(), paths.end());
  }
  // Takes the whole queue and marks the interface layer as ready, for good.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    ready = true;
    std::vector<std::string> out;
    out.swap(files);
    return out;
  }
  bool is_ready() {
    std::lock_guard lock(mutex);
    return ready;
  }
};

struct PendingTabPayloads {
  std::mutex mutex;
  std::map<std::string, nlohmann::json> payloads;

  void put(const std::string& label, nlohmann::json value) {
    std::lock_guard lock(mutex);
    payloads[label] = std::move(value);
  }
  std::optional<nlohmann::json> take(const std::string& label) {
    std::lock_guard lock(mutex);
    auto it = payloads.find(label);
    if (it == payloads.end()) return std::nullopt;
    nlohmann::json v = std::move(it->second);
    payloads.erase(it);
    return v;
  }
};

// An optional text behind its own lock, held only for one read or write.
struct GuardedText {
  std::mutex mutex;
  std::optional<std::string> value;

  void set(std::string v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
  std::optional<std::string> get() {
    std::lock_guard lock(mutex);
    return value;
  }
};

// The server base address chosen on the command line.
struct ServerUrlOverride : GuardedText {};

// The plan window that had focus last; native menu clicks go there.
struct LastFocusedLabel : GuardedText {};

}  // namespace kolmo::shell
