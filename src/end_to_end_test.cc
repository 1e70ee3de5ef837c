// Runs the built program as a user would: answers piped in or typed at a
// terminal, in a fresh temporary directory, with faults and interrupts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirstPrompt = "Number of asteroids (for example 1000): ";
constexpr const char* kSecondPrompt = "SemiMajorAxis minimum (for example 9000): ";
constexpr const char* kThirdPrompt = "SemiMajorAxis maximum (for example 10000): ";
constexpr const char* kEarlier = "\"an earlier catalogue\" \"Sol/Venus\"\n{\n}\n";

struct Outcome {
  int status = -1;  // the exit status, or -1 if killed by a signal
  std::string out;
  std::string err;
};

struct Launch {
  std::string input;
  std::optional<rlim_t> file_size_limit;
  bool remove_directory_first = false;
  bool close_standard_output = false;
  bool keep_input_open = false;  // stdin stays open, so the program waits at its prompt
  // Called while the program runs, with its pid and what it has printed so far;
  // returns true once it has done its part.
  std::function<bool(pid_t, const std::string& out)> meanwhile;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quenbrastile-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Catalogue() const { return dir_ / "Quenbrastile.ssc"; }
  void PutEarlierCatalogue() const { std::ofstream(Catalogue(), std::ios::binary) << kEarlier; }

  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Outcome Run(const Launch& launch) const {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(dir_.c_str()) != 0) _exit(120);
      if (launch.remove_directory_first) {
        if (mkdir("gone", 0700) != 0 || chdir("gone") != 0 || rmdir("../gone") != 0) _exit(121);
      }
      if (launch.file_size_limit) {
        const rlimit limit = {*launch.file_size_limit, *launch.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
      }
      if (launch.close_standard_output) close(STDOUT_FILENO);
      execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (write(in[1], launch.input.data(), launch.input.size()) !=
        static_cast<ssize_t>(launch.input.size())) {
      ADD_FAILURE() << "could not pipe the answers in";
    }
    if (!launch.keep_input_open) close(in[1]);

    Outcome outcome;
    bool done_meanwhile = !launch.meanwhile;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
      if (!done_meanwhile) done_meanwhile = launch.meanwhile(pid, outcome.out);
      if (poll(fds, 2, 10) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_fds;
        } else {
          (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    if (launch.keep_input_open) close(in[1]);
    EXPECT_TRUE(done_meanwhile) << "the program ended before its part was done";
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    for (const pollfd& fd : fds) {
      if (fd.fd >= 0) close(fd.fd);
    }
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return outcome;
  }

  // Waits until the catalogue's temporary file exists and has grown, then
  // sends the signal: the program is then surely in the middle of writing.
  std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number) const {
    return [this, signal_number](pid_t pid, const std::string&) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename();
        std::error_code error;
        if (name.rfind(".Quenbrastile.ssc.", 0) == 0 &&
            fs::file_size(entry.path(), error) > 1000000) {
          kill(pid, signal_number);
          return true;
        }
      }
      return false;
    };
  }

  fs::path dir_;
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Checks the catalogue entry by entry against the template; returns the
// first misfit, or "" when every line fits and every value lies in its range.
std::string CatalogueMisfit(const std::string& text, long count, double minimum, double maximum) {
  static const std::string number = R"(([ -]\d+(?:\.\d+)?))";
  static const std::vector<std::regex> lines = [] {
    const std::vector<std::string> patterns = {
        R"re("ring-asteroid (\d+)" "Sol/Venus")re",
        "\\{",
        "",
        R"( {10}Texture "asteroid\.jpg")",
        R"( {10}Mesh "asteroid\.cms")",
        " {10}Radius" + number,
        "",
        " {10}EllipticalOrbit",
        " {10}\\{",
        " {10}Period {10}735",
        " {10}SemiMajorAxis  " + number,
        " {10}Eccentricity {4}0\\.0",
        " {10}Inclination {5}148",
        " {10}MeanAnomaly {4}" + number,
        " {10}\\}",
        "",
        " {10}RotationPeriod " + number,
        " {10}Albedo 0\\.1",
        "\\}",
        "",
    };
    std::vector<std::regex> compiled;
    for (const auto& p : patterns) compiled.emplace_back(p);
    return compiled;
  }();
  const double low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  struct Range {
    std::size_t line;
    double from, below;
    bool upper_included;
  };
  const Range ranges[] = {
      {5, 5, 25, false}, {10, low, high, true}, {13, 0, 360, false}, {16, 10, 30, false}};

  std::istringstream in(text);
  std::string line;
  long lines_read = 0;
  for (long entry = 1; entry <= count; ++entry) {
    for (std::size_t i = 0; i < lines.size(); ++i, ++lines_read) {
      if (!std::getline(in, line)) return "ends at line " + std::to_string(lines_read);
      std::smatch match;
      if (!std::regex_match(line, match, lines[i])) {
        return "line " + std::to_string(lines_read + 1) + " does not fit: " + line;
      }
      if (i == 0 && std::stol(match[1]) != entry) return "entry out of order: " + line;
      for (const Range& r : ranges) {
        if (r.line != i) continue;
        const double v = std::stod(match[1]);
        if (v < r.from || v > r.below || (!r.upper_included && v == r.below)) {
          return "out of range: " + line;
        }
      }
    }
  }
  if (std::getline(in, line)) return "more than " + std::to_string(count) + " entries";
  if (!text.empty() && text.back() != '\n') return "no line end at the end";
  return "";
}

TEST_F(EndToEnd, PipedAnswersWriteTheWholeCatalogue) {
  const Outcome outcome = Run({.input = "1000\n9000\n10000\n"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            std::string(kFirstPrompt) + "\n" + kSecondPrompt + "\n" + kThirdPrompt + "\n");
  const std::string catalogue = Slurp(Catalogue());
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20000);
  EXPECT_EQ(CatalogueMisfit(catalogue, 1000, 9000, 10000), "");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

TEST_F(EndToEnd, EdgeAnswersGiveTheCatalogueTheyDescribe) {
  const struct {
    const char* input;
    long count;
    double minimum, maximum;
  } cases[] = {
      {"0\n9000\n10000\n", 0, 9000, 10000},
      {"-3\n9000\n10000\n", 0, 9000, 10000},
      {"1\n9000\n10000\n", 1, 9000, 10000},
      {"50\n10000\n9000\n", 50, 10000, 9000},
      {"50\n9000\n9000\n", 50, 9000, 9000},
      {"50\n-2000000000\n2000000000\n", 50, -2e9, 2e9},
      {"50\n-2147483648\n2147483647\n", 50, -2147483648.0, 2147483647},
      {"  +7 \r\n 1 \n 2", 7, 1, 2},  // blanks, a CRLF line and no final line end
  };
  for (const auto& c : cases) {
    PutEarlierCatalogue();
    const Outcome outcome = Run({.input = c.input});
    EXPECT_EQ(outcome.status, 0) << c.input << outcome.err;
    EXPECT_EQ(CatalogueMisfit(Slurp(Catalogue()), c.count, c.minimum, c.maximum), "") << c.input;
  }
}

TEST_F(EndToEnd, BadAnswersAreAskedAgain) {
  const Outcome outcome = Run({.input = "abc\n12abc\n99999999999\n\n3\nnine\n9000\n10000\n"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Count(outcome.out, kFirstPrompt), 5);
  EXPECT_EQ(Count(outcome.out, kSecondPrompt), 2);
  EXPECT_EQ(Count(outcome.out, kThirdPrompt), 1);
  EXPECT_EQ(Count(outcome.out, "Please type a whole number"), 5);
  EXPECT_EQ(CatalogueMisfit(Slurp(Catalogue()), 3, 9000, 10000), "");
}

struct Fault {
  const char* name;
  Launch launch;
  int status;
  std::string message;  // the one line on standard error
  bool make_directory = false;
};

TEST_F(EndToEnd, FaultsLeaveTheEarlierCatalogueAndNothingElse) {
  const std::string ended =
      "quenbrastile: input ended before an answer was given; no catalogue written\n";
  const std::vector<Fault> faults = {
      {"no answers", {.input = ""}, 1, ended},
      {"input ends after the first answer", {.input = "1000\n"}, 1, ended},
      {"input ends after the second answer", {.input = "1000\n9000\n"}, 1, ended},
      {"file-size limit",
       {.input = "1000\n9000\n10000\n", .file_size_limit = 100000},
       1,
       "quenbrastile: cannot write Quenbrastile.ssc: File too large\n"},
      {"standard output closed",
       {.input = "1000\n9000\n10000\n", .close_standard_output = true},
       1,
       "quenbrastile: cannot write to standard output: Bad file descriptor\n"},
      {"destination is a directory",
       {.input = "1000\n9000\n10000\n"},
       1,
       "quenbrastile: cannot replace Quenbrastile.ssc: Is a directory\n",
       true},
      {"SIGINT while writing",
       {.input = "3000000\n9000\n10000\n"},
       130,
       "quenbrastile: stopped by SIGINT; no catalogue written\n"},
      {"SIGTERM while writing",
       {.input = "3000000\n9000\n10000\n"},
       143,
       "quenbrastile: stopped by SIGTERM; no catalogue written\n"},
      {"SIGHUP while writing",
       {.input = "3000000\n9000\n10000\n"},
       129,
       "quenbrastile: stopped by SIGHUP; no catalogue written\n"},
      {"SIGTERM while prompting",
       {.input = "", .keep_input_open = true},
       143,
       "quenbrastile: stopped by SIGTERM; no catalogue written\n"},
  };
  for (Fault fault : faults) {
    SCOPED_TRACE(fault.name);
    fs::remove_all(Catalogue());
    if (fault.make_directory) {
      fs::create_directory(Catalogue());
    } else {
      PutEarlierCatalogue();
    }
    const std::string name = fault.name;
    if (name.find("while writing") != std::string::npos) {
      fault.launch.meanwhile = SignalWhileWriting(name[3] == 'I'   ? SIGINT
                                                  : name[3] == 'T' ? SIGTERM
                                                                   : SIGHUP);
    } else if (name.find("while prompting") != std::string::npos) {
      fault.launch.meanwhile = [](pid_t pid, const std::string& out) {
        if (out.find(kFirstPrompt) == std::string::npos) return false;
        kill(pid, SIGTERM);
        return true;
      };
    }
    const Outcome outcome = Run(fault.launch);
    EXPECT_EQ(outcome.status, fault.status);
    EXPECT_EQ(outcome.err, fault.message);
    if (fault.make_directory) {
      EXPECT_TRUE(fs::is_directory(Catalogue()));
      EXPECT_TRUE(fs::is_empty(Catalogue()));
    } else {
      EXPECT_EQ(Slurp(Catalogue()), kEarlier);
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

TEST_F(EndToEnd, ARemovedWorkingDirectoryIsReported) {
  const Outcome outcome = Run({.input = "10\n9000\n10000\n", .remove_directory_first = true});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "quenbrastile: cannot create Quenbrastile.ssc: No such file or directory\n");
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(EndToEnd, StandardOutputWithNoReaderIsReported) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody reads the prompts
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    if (chdir(dir_.c_str()) != 0) _exit(120);
    execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "killed by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 1);
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(EndToEnd, ALinkedCatalogueIsReplacedAtItsTargetKeepingItsMode) {
  fs::create_directory(dir_ / "addon");
  const fs::path target = dir_ / "addon" / "ring.ssc";
  std::ofstream(target, std::ios::binary) << kEarlier;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("addon/ring.ssc", Catalogue());

  const Outcome outcome = Run({.input = "5\n9000\n10000\n"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(fs::is_symlink(Catalogue()));
  EXPECT_EQ(fs::read_symlink(Catalogue()), "addon/ring.ssc");
  EXPECT_EQ(CatalogueMisfit(Slurp(target), 5, 9000, 10000), "");
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "addon"), {}), 1);
}

// At a terminal: reads what the program shows until `until` appears.
bool ReadUntil(int master, std::string& shown, const std::string& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown.find(until) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

class AtATerminal : public EndToEnd {
 protected:
  pid_t Start(int& master) {
    const winsize size = {30, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void Type(int master, const std::string& text) {
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  static int Wait(pid_t pid) {
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
};

constexpr const char* kEnterWindow = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr const char* kLeaveWindow = "\x1b[?1049l";

TEST_F(AtATerminal, PromptsInTheirOwnScreenAndGivesTheTerminalBack) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "2\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
  Type(master, "9000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt)) << shown;
  Type(master, "10000\n");
  ReadUntil(master, shown, kLeaveWindow);
  EXPECT_EQ(Wait(pid), 0);
  close(master);

  EXPECT_EQ(shown.rfind(kEnterWindow, 0), 0u) << "the window is not the first thing shown";
  const std::size_t third = shown.find(kThirdPrompt);
  EXPECT_NE(shown.find(kLeaveWindow, third), std::string::npos);
  EXPECT_EQ(CatalogueMisfit(Slurp(Catalogue()), 2, 9000, 10000), "");
}

TEST_F(AtATerminal, AnInterruptedPromptGivesTheTerminalBackAndWritesNothing) {
  for (int signal_number : {SIGINT, SIGHUP}) {
    PutEarlierCatalogue();
    int master = -1;
    const pid_t pid = Start(master);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
    Type(master, "1000\n");
    ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
    kill(pid, signal_number);
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(Wait(pid), 128 + signal_number);
    close(master);
    const std::size_t left = shown.find(kLeaveWindow);
    ASSERT_NE(left, std::string::npos) << "the terminal was left in the prompt screen";
    EXPECT_NE(shown.find("stopped by", left), std::string::npos)
        << "the message went to the lost screen";
    EXPECT_EQ(Slurp(Catalogue()), kEarlier);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

TEST_F(AtATerminal, EndOfInputAtAPromptGivesTheTerminalBackBeforeTheMessage) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "\x04");  // Ctrl-D
  ReadUntil(master, shown, "no catalogue written");
  EXPECT_EQ(Wait(pid), 1);
  close(master);
  const std::size_t left = shown.find(kLeaveWindow);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(shown.find("input ended", left), std::string::npos);
  EXPECT_TRUE(DirectoryEntries().empty());
}

}  // namespace
