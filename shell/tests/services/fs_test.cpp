/*
 * Drives the commands of the fs service against a real directory tree and checks both the answers
 * and what is left on disk. Each test gets a fresh temporary root with two sibling folders, one
 * the scope allows and one it does not, and sends commands by name through run(), with JSON
 * arguments or raw bytes. The state on disk is then often read back around the service, with stat,
 * std::filesystem or slurp(), so an error answer alone does not pass for an untouched file. Later
 * tests disturb a command while it runs: with a lowered file size limit, with threads that
 * exchange names, and with the host's before_replace hook, which is set just before a save and
 * cleared right after it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "services/fs_service.h"
#include "services/services.h"

namespace {

namespace stdfs = std::filesystem;
using kolmo::services::json;
using kolmo::services::Result;
using kolmo::services::fsvc::run;

// googletest builds a new fixture object for each test, so a path added with allow_file or a hook
// set on the host in one test is not there in the next.
class FsService : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array, not a literal.
    char tmpl[] = "/tmp/kolmo-fs-XXXXXX";
    root_ = mkdtemp(tmpl);
    app_ = root_ + "/app";
    outside_ = root_ + "/outside";
    stdfs::create_directories(app_);
    stdfs::create_directories(outside_);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next line runs. The same pattern is used for the other small files.
    std::ofstream(outside_ + "/secret.txt") << "secret";
    scope_.allow_directory(app_, true);
    // The host holds a pointer, so a later allow_file on scope_ counts for the very next command.
    // scope_ is declared before host_ and therefore outlives it.
    host_.fs_scope = &scope_;
  }
  // remove_all deletes symbolic links themselves and does not walk through them, so links left by
  // a test do no harm here.
  void TearDown() override { stdfs::remove_all(root_); }

  // Passes no bytes and false as the last argument, so the data of a write_file sent this way has
  // to travel in the JSON. raw() passes the bytes apart from the arguments, with true.
  Result call(const std::string& cmd, json args) { return run(host_, cmd, args, {}, false); }
  Result raw(const std::string& cmd, json args, std::vector<uint8_t> bytes) {
    return run(host_, cmd, args, bytes, true);
  }

  std::string root_, app_, outside_;
  kolmo::config::FsScope scope_;
  kolmo::services::ServiceHost host_;
};

TEST_F(FsService, ScopeDecidesWhichPathsAreReachable) {
  stdfs::create_symlink(outside_, app_ + "/link-out");
  std::ofstream(app_ + "/inside.txt") << "in";
  stdfs::create_directories(app_ + "/sub");
  std::ofstream(root_ + "/picked.zvl") << "<plan/>";
  std::ofstream(root_ + "/app-other") << "x";
  // The path with "missing/.." would shorten to app/inside.txt, an allowed file, if it were tidied
  // as text only. It is expected to be refused, because resolving it on disk stops at the name
  // that does not exist.
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {app_ + "/inside.txt", true},
      {app_ + "/sub/../inside.txt", true},
      {app_ + "/missing/../inside.txt", false},  // ".." after a name that does not exist
      {app_ + "/../outside/secret.txt", false},
      {app_ + "/link-out/secret.txt", false},
      {root_ + "/app-other", false},  // a sibling sharing the folder's name as a prefix
      {root_ + "/picked.zvl", false},
      {"app/inside.txt", false},      // relative paths are refused outright
      {"", false},
  };
  for (const auto& c : cases) {
    Result r = call("read_text_file", {{"path", c.path}});
    EXPECT_EQ(!r.is_error(), c.allowed) << c.path << ": " << r.error;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // same idiom checks error prefixes throughout.
    if (!c.allowed) EXPECT_EQ(r.error.rfind("fs.read_text_file: ", 0), 0u) << r.error;
  }
  // A path the user picked in a dialog joins the scope, and only that path.
  scope_.allow_file(root_ + "/picked.zvl");
  EXPECT_EQ(call("read_text_file", {{"path", root_ + "/picked.zvl"}}).value, "<plan/>");
  EXPECT_TRUE(call("read_text_file", {{"path", root_ + "/app-other"}}).is_error());
  // Writes are refused outside just the same, and nothing is created there.
  EXPECT_TRUE(call("write_text_file", {{"path", outside_ + "/new.txt"}, {"contents", "x"}}).is_error());
  EXPECT_FALSE(stdfs::exists(outside_ + "/new.txt"));
  // A link inside whose target does not exist yet must not be written through.
  stdfs::create_symlink(outside_ + "/planted.txt", app_ + "/dangling");
  // Creating a file by opening a dangling link would normally create the link's target, here
  // planted.txt in the outside folder. Finding that the target is missing is therefore not reason
  // enough to go ahead.
  EXPECT_TRUE(call("write_text_file", {{"path", app_ + "/dangling"}, {"contents", "x"}}).is_error());
  EXPECT_TRUE(call("write_file", {{"path", app_ + "/dangling"}, {"data", {1}}}).is_error());
  EXPECT_TRUE(call("mkdir", {{"path", app_ + "/dangling"}}).is_error());
  EXPECT_FALSE(stdfs::exists(outside_ + "/planted.txt"));
  Result ren = call("rename", {{"from", app_ + "/inside.txt"}, {"to", outside_ + "/moved.txt"}});
  EXPECT_TRUE(ren.is_error());
  // The refused rename must also leave its source where it was.
  EXPECT_TRUE(stdfs::exists(app_ + "/inside.txt"));
}

TEST_F(FsService, WriteReadRenameRemoveRoundTrip) {
  // Neither user-files nor modules exists yet, so one mkdir has to make the parent as well.
  std::string dir = app_ + "/user-files/modules";
  ASSERT_FALSE(call("mkdir", {{"path", dir}}).is_error());
  ASSERT_FALSE(call("mkdir", {{"path", dir}}).is_error()) << "an existing folder is fine";
  std::string tmp = dir + "/.tmp-1-0-a.zvl", final_path = dir + "/a.zvl";

  // The 0 would cut a C string short and the 255 is not valid UTF-8, so any handling as text on
  // the way would show.
  std::vector<uint8_t> bytes = {0, 1, 2, 255, 'z'};
  ASSERT_FALSE(raw("write_file", {{"path", tmp}}, bytes).is_error());
  Result r = call("read_file", {{"path", tmp}});
  ASSERT_EQ(r.kind, Result::Kind::Bytes);
  EXPECT_EQ(r.bytes, bytes);

  // A missing file is an ordinary false here, not an error.
  EXPECT_EQ(call("exists", {{"path", final_path}}).value, false);
  ASSERT_FALSE(call("rename", {{"from", tmp}, {"to", final_path}}).is_error());
  EXPECT_EQ(call("exists", {{"path", tmp}}).value, false);
  EXPECT_EQ(call("exists", {{"path", final_path}}).value, true);

  json st = call("stat", {{"path", final_path}}).value;
  EXPECT_EQ(st["size"], 5);
  EXPECT_EQ(st["isFile"], true);
  EXPECT_EQ(st["isDirectory"], false);
  // The time is in milliseconds since 1970: a present-day value in seconds is near 1.7e9 and would
  // fail, while 1e12 milliseconds was already reached in 2001.
  EXPECT_GT(st["mtime"].get<double>(), 1e12);

  ASSERT_FALSE(call("write_text_file", {{"path", dir + "/b.txt"}, {"contents", "h\xC3\xA9"}}).is_error());
  ASSERT_FALSE(call("write_text_file", {{"path", dir + "/b.txt"}, {"contents", "!"}, {"append", true}}).is_error());
  EXPECT_EQ(call("read_text_file", {{"path", dir + "/b.txt"}}).value, "h\xC3\xA9!");

  // The entries are checked by index, so read_dir must answer in name order. The order in which a
  // file system lists a folder is not defined.
  json listing = call("read_dir", {{"path", dir}}).value;
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["name"], "a.zvl");
  EXPECT_EQ(listing[1]["name"], "b.txt");
  EXPECT_EQ(listing[0]["isFile"], true);

  ASSERT_FALSE(call("copy_file", {{"from", final_path}, {"to", dir + "/c.zvl"}}).is_error());
  // Cutting {0, 1, 2, 255, 'z'} to a length of 2 keeps the first two bytes.
  ASSERT_FALSE(call("truncate", {{"path", dir + "/c.zvl"}, {"len", 2}}).is_error());
  EXPECT_EQ(call("read_file", {{"path", dir + "/c.zvl"}}).bytes, (std::vector<uint8_t>{0, 1}));

  // A folder with content goes only when asked to go recursively.
  EXPECT_TRUE(call("remove", {{"path", app_ + "/user-files"}}).is_error());
  ASSERT_FALSE(call("remove", {{"path", app_ + "/user-files"}, {"recursive", true}}).is_error());
  EXPECT_FALSE(stdfs::exists(app_ + "/user-files"));
}

TEST_F(FsService, RecursiveRemoveDoesNotFollowLinksOut) {
  stdfs::create_directories(app_ + "/d");
  stdfs::create_symlink(outside_, app_ + "/d/out");
  // The link d/out has to be unlinked as an entry. Descending through it would delete secret.txt.
  ASSERT_FALSE(call("remove", {{"path", app_ + "/d"}, {"recursive", true}}).is_error());
  EXPECT_TRUE(stdfs::exists(outside_ + "/secret.txt"));
}

TEST_F(FsService, ModeMakesAPrivateFileEvenWhenItExisted) {
  std::string token = app_ + "/server-bearer-token.json";
  std::ofstream(token) << "old";
  // Sets the bits outright, so the starting point does not depend on the umask of the process.
  chmod(token.c_str(), 0644);
  // JSON has no octal numbers: the literal 0600 travels as 384 and stands for the same bits.
  ASSERT_FALSE(call("write_text_file", {{"path", token}, {"contents", "{}"}, {"mode", 0600}}).is_error());
  struct stat st{};
  ASSERT_EQ(stat(token.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 04755 carries the set-user-ID bit above the nine permission bits. Its last digit, 5, gives
  // others no right to write, so that cannot be the reason for the refusal.
  EXPECT_TRUE(call("write_text_file", {{"path", token}, {"contents", "{}"}, {"mode", 04755}}).is_error());
}

TEST_F(FsService, BytesAsJsonAndBadArguments) {
  std::string f = app_ + "/j.bin";
  ASSERT_FALSE(call("write_file", {{"path", f}, {"data", {1, 2, 3}}}).is_error());
  EXPECT_EQ(call("read_file", {{"path", f}}).bytes, (std::vector<uint8_t>{1, 2, 3}));
  // A string in "data" is read as base64, where an array is read as byte values. The write
  // replaces the three bytes already there and does not add to them.
  ASSERT_FALSE(call("write_file", {{"path", f}, {"data", "AAEC"}}).is_error());  // base64
  EXPECT_EQ(call("read_file", {{"path", f}}).bytes, (std::vector<uint8_t>{0, 1, 2}));

  // expect is only the beginning of the message, so the system's own wording may follow it, as for
  // the missing files.
  struct Bad {
    std::string cmd;
    json args;
    std::string expect;
  } bad[] = {
      {"read_file", json::array({1}), "fs.read_file: the arguments must be a JSON object"},
      {"read_file", json::object(), "fs.read_file: missing required key \"path\""},
      {"read_file", {{"path", 5}}, "fs.read_file: \"path\" must be a string"},
      {"write_file", {{"path", f}, {"data", {1, 256}}}, "fs.write_file: \"data\" must hold numbers from 0 to 255"},
      {"write_file", {{"path", f}, {"data", "**"}}, "fs.write_file: \"data\" is not valid base64"},
      {"truncate", {{"path", f}, {"len", -1}}, "fs.truncate: \"len\" must be a whole number"},
      {"read_file", {{"path", app_ + "/missing"}}, "fs.read_file: " + app_ + "/missing: No such file"},
      {"read_file", {{"path", app_}}, "fs.read_file: " + app_ + ": is a directory"},
      {"remove", {{"path", app_ + "/missing"}}, "fs.remove: "},
  };
  for (const auto& b : bad) {
    Result r = call(b.cmd, b.args);
    ASSERT_TRUE(r.is_error()) << b.cmd << " " << b.args.dump();
    EXPECT_EQ(r.error.rfind(b.expect, 0), 0u) << r.error;
  }
}

TEST_F(FsService, TextReadingReplacesBrokenSequences) {
  std::string f = app_ + "/latin1.txt";
  // The literal is split because a hex escape takes as many hex digits as follow: without the
  // break, the "a" would become part of \xBF.
  std::ofstream(f, std::ios::binary) << "\xEF\xBB\xBF" "a\xE9z";
  // The leading byte order mark is dropped. E9 announces a three-byte sequence, but "z" cannot
  // continue one, so E9 alone becomes U+FFFD (EF BF BD) and the "z" is kept.
  EXPECT_EQ(call("read_text_file", {{"path", f}}).value, "a\xEF\xBF\xBDz");
}

}  // namespace

// ---- failed writes, racing links, large files ----

namespace {

// Reads around the service and its scope, following links. A file that cannot be opened gives an
// empty string, so comparing with non-empty content also notices that a file is gone.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files whose name is not one of `keep` (temporary files left behind).
std::vector<std::string> others(const std::string& dir, std::initializer_list<const char*> keep) {
  std::vector<std::string> out;
  // The iterator leaves out "." and ".." but does list other names that begin with a dot, so
  // hidden temporary files are found too.
  for (const auto& e : stdfs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
  }
  return out;
}

// Lets the kernel refuse file growth beyond `bytes` for as long as it lives, as a full disk does.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, including files the test itself writes, so objects of
  // this class belong in a narrow block.
  explicit FileSizeLimit(rlim_t bytes) {
    // Growth past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error the service can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit lim = old_;
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so there is no moment when it is still low and the signal has its
    // old effect again.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace

TEST_F(FsService, AFailedWriteKeepsThePreviousFile) {
  const std::string plan = app_ + "/plan.zvl";
  std::ofstream(plan) << "<plan>old</plan>";
  chmod(plan.c_str(), 0640);
  // Four times the 64 KiB limit set below, so a write gets under way and fails in the middle
  // rather than at the start.
  const std::string big(256 * 1024, 'n');
  const std::vector<uint8_t> big_bytes(big.begin(), big.end());
  // Has to be written before the limit is in force, since the test's own stream would be cut off
  // as well.
  std::ofstream(app_ + "/big.zvl") << big;
  {
    FileSizeLimit full(64 * 1024);
    struct {
      const char* cmd;
      json args;
      std::vector<uint8_t> raw;
    } writes[] = {
        {"write_text_file", {{"path", plan}, {"contents", big}}, {}},
        {"write_file", {{"path", plan}}, big_bytes},
        {"copy_file", {{"from", app_ + "/big.zvl"}, {"to", plan}}, {}},
        {"write_text_file", {{"path", plan}, {"contents", big}, {"append", true}}, {}},
    };
    for (const auto& w : writes) {
      // An empty vector marks a command that carries its data in the JSON.
      Result r = w.raw.empty() ? call(w.cmd, w.args) : raw(w.cmd, w.args, w.raw);
      ASSERT_TRUE(r.is_error()) << w.cmd << " " << w.args.dump().substr(0, 80);
      // The message must name the plan for copy_file too: it is the target that cannot grow, not
      // the source.
      EXPECT_EQ(r.error.rfind(std::string("fs.") + w.cmd + ": " + plan + ": ", 0), 0u) << r.error;
      // This holds for the append as well: 16 bytes plus 256 KiB passes the limit, and the 16 old
      // bytes must be all that remains.
      EXPECT_EQ(slurp(plan), "<plan>old</plan>") << w.cmd;
      EXPECT_EQ(others(app_, {"plan.zvl", "big.zvl"}), std::vector<std::string>{}) << w.cmd;
    }
    // A new file that cannot be written completely is not left half-written either.
    EXPECT_TRUE(call("write_text_file", {{"path", app_ + "/new.zvl"}, {"contents", big}}).is_error());
    EXPECT_FALSE(stdfs::exists(app_ + "/new.zvl"));
    EXPECT_EQ(others(app_, {"plan.zvl", "big.zvl"}), std::vector<std::string>{});
  }
  // A write that succeeds replaces the content and keeps the file's permission bits.
  ASSERT_FALSE(call("write_text_file", {{"path", plan}, {"contents", "<plan>new</plan>"}}).is_error());
  EXPECT_EQ(slurp(plan), "<plan>new</plan>");
  struct stat st{};
  ASSERT_EQ(stat(plan.c_str(), &st), 0);
  // The save gave no "mode", so 0640 can only have been carried over from the file it replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(others(app_, {"plan.zvl", "big.zvl"}), std::vector<std::string>{});
  // Writing through a link inside the folder changes the file it names; the link stays.
  stdfs::create_symlink(plan, app_ + "/current.zvl");
  ASSERT_FALSE(call("write_text_file", {{"path", app_ + "/current.zvl"}, {"contents", "via link"}}).is_error());
  // is_symlink looks at the link itself. Renaming a new file onto the link's name would have put a
  // regular file there and left the plan unchanged.
  EXPECT_TRUE(stdfs::is_symlink(app_ + "/current.zvl"));
  EXPECT_EQ(slurp(plan), "via link");
}

// Swaps `a` and `b` (a file inside and a link out) until told to stop.
class Swapper {
 public:
  // The thread starts in the constructor's body, when the members it uses are already initialised.
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // RENAME_EXCHANGE swaps the two names in one step, so neither is ever missing in between.
        // When the loop ends, the names may be left either way round.
        if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
      }
    });
  }
  ~Swapper() {
    // The flag has to be set before the join, or the loop never ends. Without the join, destroying
    // a running std::thread would terminate the program.
    stop_.store(true);
    thread_.join();
  }

 private:
  std::string a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST_F(FsService, LinksSwappedInDuringACommandReachNothingOutside) {
  // A file swapped with a link out, and a folder swapped with a link to a folder out.
  std::ofstream(app_ + "/f.txt") << "inside";
  stdfs::create_symlink(outside_ + "/secret.txt", app_ + "/g.txt");
  stdfs::create_directories(app_ + "/d");
  // Has the same name as the file in the outside folder, so app/d/secret.txt resolves whichever
  // way the folders are swapped, and only the content tells which file was reached.
  std::ofstream(app_ + "/d/secret.txt") << "inside";
  stdfs::create_symlink(outside_, app_ + "/e");
  const int kRounds = 3000;
  {
    Swapper files(app_ + "/f.txt", app_ + "/g.txt");
    Swapper dirs(app_ + "/d", app_ + "/e");
    for (int i = 0; i < kRounds; ++i) {
      for (const std::string& p : {app_ + "/f.txt", app_ + "/d/secret.txt"}) {
        // A command may be refused (the file changed while it was opened) or answer the file
        // inside; never the file outside.
        Result r = call("read_text_file", {{"path", p}});
        if (r.is_error()) continue;
        ASSERT_EQ(r.value, "inside") << "round " << i << ": " << p;
      }
      // The answers of these two commands are ignored, since either may be refused. The text
      // written equals what is there, so "inside" stays the one valid answer for the reads.
      call("write_text_file", {{"path", app_ + "/d/secret.txt"}, {"contents", "inside"}});
      call("copy_file", {{"from", app_ + "/f.txt"}, {"to", app_ + "/copy.txt"}});
      // A write that followed the swapped folder would have left "inside" here.
      ASSERT_EQ(slurp(outside_ + "/secret.txt"), "secret") << "round " << i;
    }
  }
  // A copy that never succeeded reads as an empty string, which passes too.
  EXPECT_NE(slurp(app_ + "/copy.txt"), "secret");
}

TEST_F(FsService, ReadsStopAtTheSizeLimit) {
  const std::string huge = app_ + "/huge.bin";
  {
    // The block closes the empty file before truncate stretches it to one byte past the limit.
    std::ofstream make(huge);
  }
  // A sparse file: it takes no room on the disk.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kolmo::services::fsvc::kMaxReadBytes + 1)), 0);
  for (const char* cmd : {"read_file", "read_text_file"}) {
    Result r = call(cmd, {{"path", huge}});
    ASSERT_TRUE(r.is_error()) << cmd;
    EXPECT_NE(r.error.find("is larger than 1024 MiB"), std::string::npos) << r.error;
  }
  std::vector<uint8_t> out;
  // read_scoped answers with an error text, and an empty text means success. Its limit is an
  // argument, so 16 bytes serve here in place of the service's own maximum.
  EXPECT_NE(kolmo::services::fsvc::read_scoped(scope_, huge, 16, &out), "");
  std::ofstream(app_ + "/small.bin") << "0123456789";
  EXPECT_EQ(kolmo::services::fsvc::read_scoped(scope_, app_ + "/small.bin", 16, &out), "");
  EXPECT_EQ(out.size(), 10u);
  // secret.txt has 6 bytes, well under the limit of 16, so the refusal comes from the scope, which
  // read_scoped checks for itself.
  EXPECT_EQ(kolmo::services::fsvc::read_scoped(scope_, outside_ + "/secret.txt", 16, &out).rfind("path not allowed", 0), 0u);
}

TEST_F(FsService, EntriesAreRemovedAndRenamedThemselves) {
  // A link inside that leads out can itself be removed; what it leads to stays.
  stdfs::create_symlink(outside_ + "/secret.txt", app_ + "/out-link");
  // The link lies in an allowed folder, and removing it touches only that folder. Judging the path
  // by where it leads would refuse this.
  ASSERT_FALSE(call("remove", {{"path", app_ + "/out-link"}}).is_error());
  EXPECT_TRUE(stdfs::exists(outside_ + "/secret.txt"));
  // A link outside that leads in is not an entry of the scope.
  std::ofstream(app_ + "/in.txt") << "in";
  // The reverse case: the path resolves to an allowed file, but the entry to be removed or renamed
  // lies in the outside folder.
  stdfs::create_symlink(app_ + "/in.txt", outside_ + "/in-link");
  EXPECT_TRUE(call("remove", {{"path", outside_ + "/in-link"}}).is_error());
  EXPECT_TRUE(call("rename", {{"from", outside_ + "/in-link"}, {"to", app_ + "/moved"}}).is_error());
  EXPECT_TRUE(stdfs::is_symlink(outside_ + "/in-link"));
  // The path ends in "..", which stands for the parent of the allowed folder and not for an entry
  // inside it.
  EXPECT_TRUE(call("remove", {{"path", app_ + "/.."}}).is_error());
  EXPECT_TRUE(stdfs::exists(app_ + "/in.txt"));
}

// What a rename that must not replace does to the source and the target, through the command
// (the kernel's no-replace flag here) and through the link-and-unlink way of file systems that
// refuse the flag.
TEST_F(FsService, RenameIfFreeRenamesOnlyToAFreeName) {
  enum class Target { none, file, folder, dangling_link };
  struct Case {
    const char* what;
    Target target;
    bool renamed;
  } cases[] = {
      {"free name", Target::none, true},
      {"a file has the name", Target::file, false},
      {"a folder has the name", Target::folder, false},
      {"a dangling link has the name", Target::dangling_link, false},
  };
  for (const bool through_link : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (through_link ? " (link and unlink)" : " (command)"));
      const std::string dir = app_ + "/case";
      // Clears what the case before left behind, so that each one starts with only the source and
      // its own target.
      stdfs::remove_all(dir);
      stdfs::create_directories(dir);
      const std::string from = dir + "/.tmp-a.zvl", to = dir + "/a.zvl";
      std::ofstream(from) << "new";
      if (c.target == Target::file) std::ofstream(to) << "old";
      if (c.target == Target::folder) stdfs::create_directories(to);
      // A check that follows links would find nothing at this name and call it free, though the
      // name is taken.
      if (c.target == Target::dangling_link) stdfs::create_symlink(dir + "/nowhere", to);

      bool renamed = false;
      if (through_link) {
        // An O_PATH descriptor cannot be read from, but it is enough as the starting folder for
        // calls that take a name relative to it.
        const int d = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(d, 0);
        // The false selects linking and unlinking in place of the kernel's flag. A taken name is
        // no error: the text is empty either way and renamed holds the outcome.
        EXPECT_EQ(kolmo::services::fsvc::rename_no_replace(d, ".tmp-a.zvl", d, "a.zvl", false, &renamed), "");
        ::close(d);
      } else {
        Result r = call("rename_if_free", {{"from", from}, {"to", to}});
        ASSERT_FALSE(r.is_error()) << r.error;
        ASSERT_TRUE(r.value.is_boolean());
        renamed = r.value.get<bool>();
      }
      EXPECT_EQ(renamed, c.renamed);
      // Renamed: the source's bytes under the new name, no source left. Not renamed: both as they were.
      EXPECT_EQ(stdfs::exists(from), !c.renamed);
      if (c.renamed) EXPECT_EQ(call("read_text_file", {{"path", to}}).value, "new");
      if (!c.renamed) EXPECT_EQ(call("read_text_file", {{"path", from}}).value, "new");
      if (c.target == Target::file) EXPECT_EQ(call("read_text_file", {{"path", to}}).value, "old");
      if (c.target == Target::folder) EXPECT_TRUE(stdfs::is_directory(to));
      // exists() follows links and would answer false for a dangling one, so the link itself is
      // looked at.
      if (c.target == Target::dangling_link) EXPECT_TRUE(stdfs::is_symlink(to));
    }
  }
}

TEST_F(FsService, RenameIfFreeFaultsAndScope) {
  std::ofstream(app_ + "/a.zvl") << "a";
  // A missing source is a fault, not a taken name, either way.
  Result missing = call("rename_if_free", {{"from", app_ + "/gone.zvl"}, {"to", app_ + "/b.zvl"}});
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error.rfind("fs.rename_if_free: " + app_ + "/gone.zvl -> " + app_ + "/b.zvl: ", 0), 0u)
      << missing.error;
  // Starts as true, so the check below proves that a failing call sets it to false and does not
  // merely leave it alone.
  bool renamed = true;
  const int d = ::open(app_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(d, 0);
  EXPECT_NE(kolmo::services::fsvc::rename_no_replace(d, "gone.zvl", d, "b.zvl", false, &renamed), "");
  EXPECT_FALSE(renamed);
  ::close(d);
  EXPECT_FALSE(stdfs::exists(app_ + "/b.zvl"));

  // Either end outside the scope, or through a link that leads out, is refused before anything moves.
  stdfs::create_symlink(outside_, app_ + "/link-out");
  std::ofstream(outside_ + "/o.zvl") << "o";
  const std::pair<std::string, std::string> refused[] = {
      {app_ + "/a.zvl", outside_ + "/a.zvl"},
      {outside_ + "/o.zvl", app_ + "/o.zvl"},
      {app_ + "/a.zvl", app_ + "/link-out/a.zvl"},
      {app_ + "/../outside/o.zvl", app_ + "/o.zvl"},
      {"a.zvl", app_ + "/c.zvl"},
  };
  for (const auto& [from, to] : refused) {
    Result r = call("rename_if_free", {{"from", from}, {"to", to}});
    ASSERT_TRUE(r.is_error()) << from << " -> " << to;
    EXPECT_EQ(r.error.rfind("fs.rename_if_free: ", 0), 0u) << r.error;
  }
  // None of the refused renames may have moved or overwritten anything, so both sources and the
  // free target names are looked at again.
  EXPECT_EQ(call("read_text_file", {{"path", app_ + "/a.zvl"}}).value, "a");
  EXPECT_TRUE(stdfs::exists(outside_ + "/o.zvl"));
  EXPECT_FALSE(stdfs::exists(outside_ + "/a.zvl"));
  EXPECT_FALSE(stdfs::exists(app_ + "/o.zvl"));
  // Both names are required.
  EXPECT_TRUE(call("rename_if_free", {{"from", app_ + "/a.zvl"}}).is_error());
  EXPECT_TRUE(call("rename_if_free", json::object()).is_error());
}

TEST_F(FsService, WorldWritableModesAreRefused) {
  const std::string plan = app_ + "/plan.zvl";
  std::ofstream(plan) << "old";
  chmod(plan.c_str(), 0644);
  struct Case {
    int mode;
    const char* refused;  // null when taken
  } cases[] = {
      {0777, "fs.write_text_file: the mode 0777 would let every user write the file"},
      {0666, "fs.write_text_file: the mode 0666 would let every user write the file"},
      {0602, "fs.write_text_file: the mode 0602 would let every user write the file"},
      {0664, nullptr},
      {0600, nullptr},
  };
  for (const auto& c : cases) {
    // Appending and replacing are both tried, since the mode must be judged and applied the same
    // way for either.
    for (bool append : {false, true}) {
      Result r = call("write_text_file", {{"path", plan}, {"contents", "x"}, {"mode", c.mode}, {"append", append}});
      struct stat st{};
      ASSERT_EQ(stat(plan.c_str(), &st), 0);
      if (c.refused) {
        EXPECT_EQ(r.error, c.refused) << c.mode;
        // 0002 is the right of other users to write. It is the only write right that 0602 gives
        // beyond the owner's, while 0664 lets the group write and is taken.
        EXPECT_EQ(st.st_mode & 0002, 0u) << c.mode;
      } else {
        EXPECT_FALSE(r.is_error()) << c.mode << ": " << r.error;
        // The bits must match exactly. With a usual umask of 022, a file merely created with 0664
        // would end up as 0644.
        EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(c.mode));
      }
    }
  }
}

TEST_F(FsService, CopiesStopAtTheSizeLimit) {
  const std::string huge = app_ + "/huge.bin";
  {
    std::ofstream make(huge);
  }
  // A sparse file: it takes no room on the disk.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kolmo::services::fsvc::kMaxReadBytes + 1)), 0);
  Result r = call("copy_file", {{"from", huge}, {"to", app_ + "/copy.bin"}});
  // The message names the source, the file that is too large, and not the target.
  EXPECT_EQ(r.error, "fs.copy_file: " + huge + ": is larger than 1024 MiB, the most that is copied at once");
  EXPECT_FALSE(stdfs::exists(app_ + "/copy.bin"));
  // No partly filled temporary file may stay behind either.
  EXPECT_EQ(others(app_, {"huge.bin"}), std::vector<std::string>{});
  std::ofstream(app_ + "/small.bin") << "0123456789";
  ASSERT_FALSE(call("copy_file", {{"from", app_ + "/small.bin"}, {"to", app_ + "/copy.bin"}}).is_error());
  EXPECT_EQ(slurp(app_ + "/copy.bin"), "0123456789");
}

TEST_F(FsService, ASaveWhoseTemporaryFileIsSwappedFailsAndKeepsThePlan) {
  const std::string plan = app_ + "/plan.zvl";
  std::ofstream(plan) << "<plan>old</plan>";
  std::ofstream(outside_ + "/elsewhere.zvl") << "elsewhere";
  // Between the write and the rename something else takes the temporary file's name: a link out,
  // or another file.
  struct Case {
    const char* what;
    // Receives a descriptor of the folder that holds the temporary file and that file's name, and
    // runs after the content is written but before the rename.
    std::function<void(int, const std::string&)> swap;
  } cases[] = {
      {"a link",
       [this](int dir, const std::string& temp) {
         // symlinkat fails on a name in use, so the link is made under another name first and then
         // renamed over the temporary file.
         ASSERT_EQ(symlinkat((outside_ + "/elsewhere.zvl").c_str(), dir, "swap"), 0);
         ASSERT_EQ(renameat(dir, "swap", dir, temp.c_str()), 0);
       }},
      {"another file",
       [](int dir, const std::string& temp) {
         // An empty regular file, so looking only for links would not notice it. The save has to
         // tell that this is not the file it wrote.
         int fd = openat(dir, "swap", O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         close(fd);
         ASSERT_EQ(renameat(dir, "swap", dir, temp.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    host_.before_replace = c.swap;
    Result r = call("write_text_file", {{"path", plan}, {"contents", "<plan>new</plan>"}});
    // Cleared at once, so that the undisturbed save at the end runs without a swap.
    host_.before_replace = nullptr;
    EXPECT_EQ(r.error, "fs.write_text_file: " + plan + ": the temporary file was replaced while it was written; nothing was saved")
        << c.what;
    EXPECT_FALSE(stdfs::is_symlink(plan)) << c.what;
    EXPECT_EQ(slurp(plan), "<plan>old</plan>") << c.what;
    EXPECT_EQ(slurp(outside_ + "/elsewhere.zvl"), "elsewhere") << c.what;
    // The temporary folder must be gone together with whatever took the file's name in it.
    EXPECT_EQ(others(app_, {"plan.zvl"}), std::vector<std::string>{}) << c.what;
  }
  // Untouched, the same save goes through.
  ASSERT_FALSE(call("write_text_file", {{"path", plan}, {"contents", "<plan>new</plan>"}}).is_error());
  EXPECT_EQ(slurp(plan), "<plan>new</plan>");
}

// What another writer in the plan's folder can do while a save is under way: move, swap and put
// names there, not inside a folder of the saving process's own.
TEST_F(FsService, ASaveIsRenamedFromAPrivateFolderThatNamesBesideThePlanCannotReach) {
  const std::string plan = app_ + "/plan.zvl";
  const std::string elsewhere = outside_ + "/elsewhere.zvl";
  std::ofstream(elsewhere) << "elsewhere";
  // Canonical, because it is compared with the path of an open descriptor, in which links are
  // already resolved.
  const std::string folder = stdfs::canonical(app_).string();
  std::vector<std::string> private_names;
  struct Case {
    const char* what;
    std::function<void(const std::string& priv, const std::string& temp)> move;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"the private folder moved away, a folder with a link out in its place",
       [&](const std::string& priv, const std::string& temp) {
         // The save must still succeed after this. It can only do so by working from the folder it
         // holds open, as looking the name up again would lead to the link planted below.
         ASSERT_EQ(rename((app_ + "/" + priv).c_str(), (app_ + "/stolen").c_str()), 0);
         ASSERT_EQ(mkdir((app_ + "/" + priv).c_str(), 0777), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), (app_ + "/" + priv + "/" + temp).c_str()), 0);
       }},
      {"the plan swapped for a link out",
       [&](const std::string&, const std::string&) {
         // Renaming onto a link replaces the link and not its target, so the plan becomes a
         // regular file again and elsewhere.zvl is untouched.
         ASSERT_EQ(unlink(plan.c_str()), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), plan.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    std::ofstream(plan) << "<plan>old</plan>";
    std::string seen;
    // An ASSERT in here leaves only the lambda, not the test. seen is therefore filled after the
    // asserts, and the check after the save stops the test if it is still empty.
    host_.before_replace = [&](int dir, const std::string& temp) {
      // The new file lies in a folder of its own beside the plan, which only its owner may enter.
      const std::string priv = kolmo::services::fsvc::descriptor_path(dir);
      ASSERT_EQ(stdfs::path(priv).parent_path().string(), folder) << c.what;
      struct stat st{};
      ASSERT_EQ(fstat(dir, &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // With 0700 other users can neither list the folder nor replace names in it.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
      EXPECT_EQ(st.st_uid, geteuid());
      // AT_SYMLINK_NOFOLLOW examines the entry itself, so a link to a regular file would not pass
      // as one.
      ASSERT_EQ(fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      seen = stdfs::path(priv).filename().string();
      private_names.push_back(seen);
      // Comes last, because the checks above describe the state before anything is disturbed.
      c.move(seen, temp);
    };
    Result r = call("write_text_file", {{"path", plan}, {"contents", "<plan>new</plan>"}});
    host_.before_replace = nullptr;
    ASSERT_FALSE(seen.empty()) << c.what;
    EXPECT_FALSE(r.is_error()) << c.what << ": " << r.error;
    EXPECT_FALSE(stdfs::is_symlink(plan)) << c.what;
    EXPECT_EQ(slurp(plan), "<plan>new</plan>") << c.what;
    EXPECT_EQ(slurp(elsewhere), "elsewhere") << c.what;
    // Nothing of the save's own is left; what the other writer made stays, emptied of the save.
    if (stdfs::exists(app_ + "/stolen")) {
      // The new file was moved out to become the plan, so the stolen folder is left empty. Its
      // replacement still holds the planted link and is cleared away by the test.
      EXPECT_TRUE(stdfs::is_empty(app_ + "/stolen")) << c.what;
      stdfs::remove_all(app_ + "/stolen");
      stdfs::remove_all(app_ + "/" + seen);
    }
    EXPECT_EQ(others(app_, {"plan.zvl"}), std::vector<std::string>{}) << c.what;
  }
  // Each save's folder has a name of its own that could not be known before.
  std::sort(private_names.begin(), private_names.end());
  // unique drops only neighbouring duplicates, hence the sort before it. It returns the end
  // exactly when no two saves used the same name.
  EXPECT_EQ(std::unique(private_names.begin(), private_names.end()), private_names.end());
}

TEST_F(FsService, SavesRacingSwapsBesideThePlanNeverMakeThePlanALink) {
  const std::string plan = app_ + "/plan.zvl";
  const std::string elsewhere = outside_ + "/elsewhere.zvl";
  std::ofstream(elsewhere) << "elsewhere";
  std::ofstream(plan) << "<plan>0</plan>";
  // The link that gets exchanged with whatever turns up in the folder. After a swap, the name
  // "bait" may stand for something the save made.
  ASSERT_EQ(symlink(elsewhere.c_str(), (app_ + "/bait").c_str()), 0);
  std::atomic<bool> stop{false};
  // Whatever appears beside the plan is swapped with a link out, as fast as it can be.
  std::thread swapper([&] {
    int dir = open(app_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dir >= 0 && !stop.load()) {
      std::vector<std::string> names;
      // The duplicate made below shares its read position with dir, so without going back to the
      // start each later pass would find nothing.
      lseek(dir, 0, SEEK_SET);
      // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is
      // handed over and dir stays open for the renames.
      int listing = dup(dir);
      if (DIR* d = listing < 0 ? nullptr : fdopendir(listing)) {
        while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
      }
      for (const auto& n : names) {
        // Swapping the plan itself would make it a link by the test's own hand, and bait cannot be
        // exchanged with itself.
        if (n == "." || n == ".." || n == "plan.zvl" || n == "bait") continue;
        // The result is not looked at, since the save may have removed the name since it was
        // listed.
        renameat2(dir, n.c_str(), dir, "bait", RENAME_EXCHANGE);
      }
    }
    if (dir >= 0) close(dir);
  });
  std::string last = "<plan>0</plan>";
  for (int i = 1; i <= 150; ++i) {
    const std::string content = "<plan>" + std::to_string(i) + "</plan>";
    Result r = call("write_text_file", {{"path", plan}, {"contents", content}});
    // A save may fail under this interference, but then the content of the last successful one
    // must still be there, and a reported success must have put the new content in place.
    if (!r.is_error()) last = content;
    ASSERT_FALSE(stdfs::is_symlink(plan)) << "round " << i;
    ASSERT_EQ(slurp(plan), last) << "round " << i << ": " << r.error;
    ASSERT_EQ(slurp(elsewhere), "elsewhere") << "round " << i;
  }
  stop.store(true);
  swapper.join();
}

TEST_F(FsService, ANameLongerThanAFileSystemTakesIsReportedAsTooLong) {
  std::string longest = "a";
  // One "a" plus 127 letters of two bytes each makes 255 bytes in only 128 characters, which shows
  // that the limit counts bytes.
  for (int i = 0; i < 127; ++i) longest += "\xC3\xA9";  // 255 bytes
  const std::string too_long = longest + "a";
  ASSERT_EQ(longest.size(), 255u);
  std::ofstream(app_ + "/plan.zvl") << "<plan/>";
  struct Case {
    const char* cmd;
    json args;
    std::string path;
  } cases[] = {
      {"write_text_file", {{"path", app_ + "/" + too_long}, {"contents", "x"}}, app_ + "/" + too_long},
      {"read_text_file", {{"path", app_ + "/" + too_long}}, app_ + "/" + too_long},
      {"exists", {{"path", app_ + "/" + too_long + "/x.zvl"}}, app_ + "/" + too_long + "/x.zvl"},
      {"mkdir", {{"path", app_ + "/" + too_long + "/sub"}}, app_ + "/" + too_long + "/sub"},
      {"rename", {{"from", app_ + "/plan.zvl"}, {"to", app_ + "/" + too_long}}, app_ + "/" + too_long},
      {"remove", {{"path", app_ + "/" + too_long}}, app_ + "/" + too_long},
  };
  for (const auto& c : cases) {
    Result r = call(c.cmd, c.args);
    EXPECT_EQ(r.error, std::string("fs.") + c.cmd + ": " + c.path + ": The name is too long.") << c.cmd;
  }
  // The refused rename must have left its source in place.
  EXPECT_TRUE(stdfs::exists(app_ + "/plan.zvl"));
  // The longest name a file system takes is written and read as any other.
  ASSERT_FALSE(call("write_text_file", {{"path", app_ + "/" + longest}, {"contents", "x"}}).is_error());
  EXPECT_EQ(call("read_text_file", {{"path", app_ + "/" + longest}}).value, "x");
  EXPECT_EQ(others(app_, {"plan.zvl", longest.c_str()}), std::vector<std::string>{});
}
