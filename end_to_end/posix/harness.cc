#include "end_to_end/posix/harness.h"

#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace quenbrastile::testing {

const bool kOnWindows = false;

namespace {

// Writes all of `text` to a pipe, or as much as the program read before it
// went: a program that ends without reading its input (an argument it
// answers at once) closes the pipe, which is no fault of the test's, so
// SIGPIPE is held back for the write and taken off again if it came.
// False only for a failure other than a closed pipe.
bool WriteUnlessUnread(int pipe_end, std::string_view text) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool written = true;
  while (!text.empty()) {
    const ssize_t got = write(pipe_end, text.data(), text.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      written = errno == EPIPE;
      if (written) {
        const timespec now = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &now);  // the SIGPIPE this write raised
      }
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(got));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

// The suite's children start as an interactive shell starts a command: every
// signal at its default action and none held back. A suite run where some
// are ignored (a script's background job ignores SIGINT and SIGQUIT, nohup
// SIGHUP) would pass that on, and the program, which leaves an ignored
// signal ignored on purpose, would never see the signals the tests send.
class DefaultSignals : public ::testing::Environment {
 public:
  void SetUp() override {
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < SIGRTMIN; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP) {
        sigaction(signal_number, &default_action, nullptr);
      }
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
  }
};
[[maybe_unused]] ::testing::Environment* const kDefaultSignals =
    ::testing::AddGlobalTestEnvironment(new DefaultSignals);

}  // namespace

namespace {

// The emulator's command words, as the build passes them, between bars.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  const std::string_view list = QUENBRASTILE_EMULATOR;
  for (std::size_t from = 0; from < list.size();) {
    const std::size_t end = std::min(list.find('|', from), list.size());
    words.emplace_back(list.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

// What the exec takes, made whole before the fork: a forked child of a
// process with threads may not allocate.
class Command {
 public:
  Command(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::optional<Terminal>& terminal) {
    words_ = EmulatorWords();
    const bool emulated = !words_.empty();
    path_ = emulated ? words_.front() : program.string();
    words_.push_back(emulated ? program.string() : "quenbrastile");
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!terminal || !std::string_view(*variable).starts_with("TERM=")) {
        environment_.emplace_back(*variable);
      }
    }
    if (terminal && terminal->term != nullptr) {
      environment_.push_back(std::string("TERM=") + terminal->term);
    }
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    for (std::string& variable : environment_) envp_.push_back(variable.data());
    envp_.push_back(nullptr);
  }

  // Returns only if the program could not be started, with errno set.
  void Exec() const { execve(path_.c_str(), argv_.data(), envp_.data()); }

 private:
  std::string path_;
  std::vector<std::string> words_, environment_;
  std::vector<char*> argv_, envp_;
};

// Text as a failure message shows it, in quotes: control characters
// spelled out, and only the last of a long text.
std::string Spelled(std::string_view text) {
  constexpr std::size_t kShown = 400;
  std::string spelled(1, '"');
  if (text.size() > kShown) spelled += "...";
  for (const char c : text.substr(text.size() - std::min(text.size(), kShown))) {
    if (c == '\x1b') {
      spelled += "\\e";
    } else if (c == '\r') {
      spelled += "\\r";
    } else if (c == '\n') {
      spelled += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      spelled.push_back('^');
      spelled.push_back(static_cast<char>(c + '@'));
    } else {
      spelled.push_back(c);
    }
  }
  spelled.push_back('"');
  return spelled;
}

}  // namespace

Running::Running(const std::filesystem::path& directory, const Launch& launch)
    : meanwhile_(launch.meanwhile) {
  const Command command(launch.program, launch.arguments, launch.terminal);
  const std::string folder = directory.string();
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int master = -1;
  if (launch.terminal) {
    const winsize size = {30, 100, 0, 0};
    pid_ = forkpty(&master, nullptr, nullptr, &size);
  } else if (pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0) {
    pid_ = fork();
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    return;
  }
  if (pid_ == 0) {
    if (!launch.terminal) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    }
    if (chdir(folder.c_str()) != 0) _exit(kCannotStage);
    if (launch.before_exec) {
      if (const int status = launch.before_exec(); status != 0) _exit(status);
    }
    command.Exec();
    _exit(errno == EACCES ? kCannotReachProgram : 127);
  }
  if (launch.terminal) {
    input_ = master;
    streams_ = {{master, POLLIN, 0}};
  } else {
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    input_ = in[1];
    streams_ = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  }
  EXPECT_TRUE(Type(launch.input));
  if (!launch.terminal && !launch.keep_input_open) close(std::exchange(input_, -1));
}

Running::~Running() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // A terminal's input is its output too: closed once, with the streams.
  if (input_ >= 0 && (streams_.empty() || input_ != streams_.front().fd)) close(input_);
  for (const pollfd& stream : streams_) {
    if (stream.fd >= 0) close(stream.fd);
  }
}

bool Running::ReadWhatIsReady() {
  if (poll(streams_.data(), streams_.size(), 10) > 0) {
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      if (streams_[i].fd < 0 || streams_[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams_[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? outcome_.out : outcome_.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {  // a terminal's end reads as EIO
        if (streams_[i].fd == input_) input_ = -1;
        close(std::exchange(streams_[i].fd, -1));
      }
    }
  }
  return std::any_of(streams_.begin(), streams_.end(),
                     [](const pollfd& stream) { return stream.fd >= 0; });
}

std::string Running::Described() const {
  std::string described = "process " + std::to_string(pid_) + " in state ";
  described.push_back(StateOf(pid_));
  described.append(", having printed ").append(Spelled(outcome_.out));
  described.append(" and on standard error ").append(Spelled(outcome_.err));
  return described;
}

::testing::AssertionResult Running::Shows(std::string_view text, std::size_t from) {
  return Until(Spelled(text).append(" to be shown"), [&](std::string& seen) {
    const std::size_t start = std::min(from, outcome_.out.size());
    if (outcome_.out.find(text, start) != std::string::npos) return Look::kReached;
    const bool open = ReadWhatIsReady();
    seen = Spelled(std::string_view(outcome_.out).substr(start)).append(" shown since then");
    return open ? Look::kNotYet : Look::kRuledOut;
  });
}

::testing::AssertionResult Running::Type(std::string_view text) {
  if (text.empty()) return ::testing::AssertionSuccess();
  if (input_ < 0) return ::testing::AssertionFailure() << "the program's input is closed";
  if (!WriteUnlessUnread(input_, text)) {
    return ::testing::AssertionFailure()
           << "could not give the program " << Spelled(text) << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

Outcome Running::End() {
  if (pid_ <= 0) return outcome_;
  bool done_meanwhile = !meanwhile_;
  const auto ended = Until("the program to end", [&](std::string& seen) {
    if (!done_meanwhile) done_meanwhile = meanwhile_(pid_, outcome_.out);
    if (!ReadWhatIsReady()) return Look::kReached;
    seen = Described();
    return Look::kNotYet;
  });
  if (!ended) {
    ADD_FAILURE() << ended.message() << "; killed";
    kill(pid_, SIGKILL);
  }
  EXPECT_TRUE(done_meanwhile) << "the program ended before its part was done";
  outcome_.ending = WaitForExit(pid_);
  ended_ = true;
  return outcome_;
}

Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch) {
  return Running(directory, launch).End();
}

std::function<int()> LimitFileSize(rlim_t bytes) {
  return [bytes] {
    const rlimit limit = {bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : kCannotStage;
  };
}

std::function<int()> RemoveTheFolderFirst() {
  return [] {
    const bool removed = mkdir("gone", 0700) == 0 && chdir("gone") == 0 && rmdir("../gone") == 0;
    return removed ? 0 : kCannotStage;
  };
}

std::function<int()> CloseStream(int fd) {
  return [fd] { return close(fd) == 0 ? 0 : kCannotStage; };
}

std::function<int()> NoReaderOnStandardOutput() {
  return [] {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) return kCannotStage;
    close(ends[0]);
    close(ends[1]);
    return 0;
  };
}

std::function<int()> IgnoreSignal(int signal_number) {
  return [signal_number] { return signal(signal_number, SIG_IGN) == SIG_ERR ? kCannotStage : 0; };
}

std::function<int()> WithoutRoot() {
  return [] {
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0) return 0;
    const bool given_up =
        setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
    return given_up ? 0 : kCannotGiveUpRoot;
  };
}

void ExecProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  Command(program, arguments, std::nullopt).Exec();
}

std::string ProgramCommand() {
  std::string command;
  for (const std::string& word : EmulatorWords()) command += word + " ";
  return command + QUENBRASTILE_BINARY;
}

Ending WaitForExit(pid_t pid) {
  int wait_status = 0;
  pid_t got = 0;
  const auto ended = Until("process " + std::to_string(pid) + " to end", [&](std::string& seen) {
    if ((got = waitpid(pid, &wait_status, WNOHANG)) != 0) return Look::kReached;
    seen = std::string("it in state ") + StateOf(pid);
    return Look::kNotYet;
  });
  if (!ended) {
    // Still running, most likely waiting for input a failed step never gave.
    ADD_FAILURE() << ended.message() << "; killed";
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
    return {};
  }
  if (got != pid) {
    ADD_FAILURE() << "cannot wait for process " << pid << ": " << std::strerror(errno);
    return {};
  }
  if (WIFSIGNALED(wait_status)) return KilledBy(WTERMSIG(wait_status));
  return Exited(WEXITSTATUS(wait_status));
}

bool WritingIn(pid_t pid, const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  const std::string folder = fs::canonical(directory).string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    struct stat status;
    // An unnamed file shows as "<folder>/#<inode> (deleted)".
    if (!error && target.string().starts_with(folder) && stat(entry.path().c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && status.st_size > 0) {
      return true;
    }
  }
  return false;
}

namespace {

// Its state as a failure tells it.
std::string StateName(char state) { return state == '?' ? "gone" : std::string("state ") + state; }

}  // namespace

::testing::AssertionResult UntilWritingIn(pid_t pid, const std::filesystem::path& directory) {
  return Until("the program to write its catalogue in " + directory.string(),
               [&](std::string& seen) {
                 if (WritingIn(pid, directory)) return Look::kReached;
                 const char state = StateOf(pid);
                 seen = "it in " + StateName(state);
                 return state == '?' ? Look::kRuledOut : Look::kNotYet;
               });
}

::testing::AssertionResult UntilProcessStopped(pid_t pid) {
  return Until("process " + std::to_string(pid) + " to stop", [&](std::string& seen) {
    const char state = StateOf(pid);
    if (state == 'T') return Look::kReached;
    seen = "it in " + StateName(state);
    return state == '?' ? Look::kRuledOut : Look::kNotYet;
  });
}

char StateOf(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number,
                                                                  std::filesystem::path directory) {
  return [signal_number, directory](pid_t pid, const std::string&) {
    if (!WritingIn(pid, directory)) return false;
    kill(pid, signal_number);
    return true;
  };
}

std::string StoppedBy(const char* name) {
  return std::string("quenbrastile: stopped by ") + name + "; no catalogue written\n";
}

Outcome RunProgram(const std::filesystem::path& directory, const std::string& input,
                   const std::vector<std::string>& arguments) {
  return RunProgram(directory, Launch{.input = input, .arguments = arguments});
}

}  // namespace quenbrastile::testing
