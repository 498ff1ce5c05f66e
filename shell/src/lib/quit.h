#pragma once

// The quit sequence as one object: every window other than "main" is asked to close first,
// then "main", then the program ends. A page may refuse ("close-cancelled"); windows already
// closing still close, no further one is asked, and the sequence is idle again.
// Kept free of GTK: it acts on the windows through the functions it is given.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolmo::shell {

class QuitSequence {
 public:
  enum class State { idle, asking_tabs, asking_main, done };

  struct Windows {
    std::function<std::vector<std::string>()> labels;           // the open windows
    std::function<void(const std::string&)> request_close;       // asks one window's page
    std::function<void()> exit;                                  // ends the program
    std::function<void(std::function<void()>)> post_main;        // runs on the main thread
  };

  explicit QuitSequence(Windows windows) : windows_(std::move(windows)) {}

  // Starts the sequence, from any thread; its first step runs on the main thread. A quit that
  // is already running (or has ended the program) is not started again: answers false.
  bool start();
  // A window was destroyed (main thread): the sequence moves on when it is running.
  void window_destroyed(const std::string& label);
  // A page refused to close (main thread).
  void cancelled();

  State state() const { return state_.load(); }

 private:
  void step(const std::optional<std::string>& destroyed);

  Windows windows_;
  std::atomic<State> state_{State::idle};
};

}  // namespace kolmo::shell
