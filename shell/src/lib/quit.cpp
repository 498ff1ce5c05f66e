#include "quit.h"

#include "windows.h"

namespace kolmo::shell {

bool QuitSequence::start() {
  State expected = State::idle;
  if (!state_.compare_exchange_strong(expected, State::asking_tabs)) return false;
  windows_.post_main([this] { step(std::nullopt); });
  return true;
}

void QuitSequence::window_destroyed(const std::string& label) {
  State s = state_.load();
  if (s == State::asking_tabs || s == State::asking_main) step(label);
}

void QuitSequence::cancelled() {
  // Leaves a finished sequence alone: the program is already ending.
  State s = state_.load();
  while (s != State::done && !state_.compare_exchange_weak(s, State::idle)) {
  }
}

void QuitSequence::step(const std::optional<std::string>& destroyed) {
  QuitStep next = close_next_for_quit(windows_.labels(), destroyed);
  if (next.exit) {
    state_.store(State::done);
    windows_.exit();
    return;
  }
  const bool asks_main = next.ask_to_close.size() == 1 && next.ask_to_close.front() == "main";
  if (asks_main) state_.store(State::asking_main);
  for (const auto& label : next.ask_to_close) windows_.request_close(label);
}

}  // namespace kolmo::shell
