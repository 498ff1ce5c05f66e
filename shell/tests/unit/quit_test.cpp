#include "lib/quit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

namespace kolmo::shell {
namespace {

using State = QuitSequence::State;

// Windows whose pages answer a close request later, as real pages do: each answer (the window
// destroyed, or "close-cancelled") waits on a simulated main loop until run() is called.
struct SimWindows {
  std::vector<std::string> open;
  std::set<std::string> refuses;
  std::vector<std::string> asked;
  int exits = 0;
  std::deque<std::function<void()>> main_loop;
  QuitSequence quit{{[this] { return open; },
                     [this](const std::string& l) { ask(l); },
                     [this] { ++exits; },
                     [this](std::function<void()> fn) { main_loop.push_back(std::move(fn)); }}};

  void ask(const std::string& label) {
    asked.push_back(label);
    if (refuses.count(label)) {
      main_loop.push_back([this] { quit.cancelled(); });
    } else {
      main_loop.push_back([this, label] { destroy(label); });
    }
  }
  void destroy(const std::string& label) {
    open.erase(std::find(open.begin(), open.end(), label));
    quit.window_destroyed(label);
  }
  // Runs the main loop until nothing is left to do.
  void run() {
    while (!main_loop.empty()) {
      auto fn = std::move(main_loop.front());
      main_loop.pop_front();
      fn();
    }
  }
};

TEST(QuitSequenceObject, AcceptedEverywhereAsksTabsThenMainThenEnds) {
  SimWindows w{{"main", "tab-1", "tab-2", "help-manual"}};
  EXPECT_EQ(w.quit.state(), State::idle);
  EXPECT_TRUE(w.quit.start());
  EXPECT_TRUE(w.asked.empty());  // the first step runs on the main loop
  w.run();
  EXPECT_EQ(w.asked, (std::vector<std::string>{"tab-1", "tab-2", "help-manual", "main"}));
  EXPECT_EQ(w.exits, 1);
  EXPECT_EQ(w.quit.state(), State::done);
  EXPECT_TRUE(w.open.empty());
}

TEST(QuitSequenceObject, MainIsAskedOnlyOnceTheOthersAreGone) {
  SimWindows w{{"main", "tab-1", "tab-2"}};
  w.quit.start();
  w.main_loop.front()();  // the first step only
  w.main_loop.pop_front();
  EXPECT_EQ(w.quit.state(), State::asking_tabs);
  EXPECT_EQ(w.asked, (std::vector<std::string>{"tab-1", "tab-2"}));
  w.main_loop.front()();  // tab-1 goes; tab-2 is still open
  w.main_loop.pop_front();
  EXPECT_EQ(w.asked.size(), 2u);
  EXPECT_EQ(w.quit.state(), State::asking_tabs);
  w.main_loop.front()();  // tab-2 goes: now main is asked
  w.main_loop.pop_front();
  EXPECT_EQ(w.asked.back(), "main");
  EXPECT_EQ(w.quit.state(), State::asking_main);
  EXPECT_EQ(w.exits, 0);
  w.run();
  EXPECT_EQ(w.exits, 1);
}

TEST(QuitSequenceObject, ACancelledTabStopsTheSequenceAndKeepsMain) {
  SimWindows w{{"main", "tab-1", "tab-2", "tab-3"}, {"tab-2"}};
  w.quit.start();
  w.run();
  // Windows already asked still close; main is never asked and the program keeps running.
  EXPECT_EQ(w.open, (std::vector<std::string>{"main", "tab-2"}));
  EXPECT_EQ(std::count(w.asked.begin(), w.asked.end(), "main"), 0);
  EXPECT_EQ(w.exits, 0);
  EXPECT_EQ(w.quit.state(), State::idle);

  // A window closed by hand afterwards moves nothing on.
  w.destroy("tab-2");
  w.run();
  EXPECT_EQ(w.exits, 0);
  EXPECT_EQ(w.open, (std::vector<std::string>{"main"}));

  // A later quit starts afresh.
  EXPECT_TRUE(w.quit.start());
  w.run();
  EXPECT_EQ(w.asked.back(), "main");
  EXPECT_EQ(w.exits, 1);
}

TEST(QuitSequenceObject, MainRefusingLeavesTheProgramRunning) {
  SimWindows w{{"main", "tab-1"}, {"main"}};
  w.quit.start();
  w.run();
  EXPECT_EQ(w.asked, (std::vector<std::string>{"tab-1", "main"}));
  EXPECT_EQ(w.open, (std::vector<std::string>{"main"}));
  EXPECT_EQ(w.exits, 0);
  EXPECT_EQ(w.quit.state(), State::idle);
}

TEST(QuitSequenceObject, ASecondQuitWhileOneRunsIsNotStartedAgain) {
  SimWindows w{{"main", "tab-1", "tab-2"}};
  EXPECT_TRUE(w.quit.start());
  EXPECT_FALSE(w.quit.start());
  w.main_loop.front()();
  w.main_loop.pop_front();
  EXPECT_FALSE(w.quit.start());  // while the tabs are asked
  w.run();
  EXPECT_EQ(w.asked, (std::vector<std::string>{"tab-1", "tab-2", "main"}));
  EXPECT_EQ(w.exits, 1);
  // Nor once the program is ending.
  EXPECT_FALSE(w.quit.start());
  w.run();
  EXPECT_EQ(w.exits, 1);
  EXPECT_EQ(w.asked.size(), 3u);
}

TEST(QuitSequenceObject, NoWindowsEndsAtOnce) {
  SimWindows w{{}};
  w.quit.start();
  w.run();
  EXPECT_TRUE(w.asked.empty());
  EXPECT_EQ(w.exits, 1);
  EXPECT_EQ(w.quit.state(), State::done);
}

}  // namespace
}  // namespace kolmo::shell
