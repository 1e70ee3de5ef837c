#include "end_to_end/posix/harness.h"

#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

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

Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch) {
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
    if (chdir(directory.c_str()) != 0) _exit(120);
    if (launch.remove_directory_first) {
      if (mkdir("gone", 0700) != 0 || chdir("gone") != 0 || rmdir("../gone") != 0) _exit(121);
    }
    if (launch.file_size_limit) {
      const rlimit limit = {*launch.file_size_limit, *launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    if (launch.close_standard_output) close(STDOUT_FILENO);
    if (launch.ignored_signal != 0) signal(launch.ignored_signal, SIG_IGN);
    if (launch.without_root && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(kCannotGiveUpRoot);
      }
    }
    ExecProgram(launch.program, launch.arguments);
    _exit(errno == EACCES ? kCannotReachProgram : 127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!WriteUnlessUnread(in[1], launch.input)) ADD_FAILURE() << "could not pipe the answers in";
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
  outcome.ending = WaitForExit(pid);
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  return outcome;
}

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

}  // namespace

void ExecProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = EmulatorWords();
  const bool emulated = !words.empty();
  words.push_back(emulated ? program.string() : "quenbrastile");
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(emulated ? argv.front() : program.c_str(), argv.data());
}

std::string ProgramCommand() {
  std::string command;
  for (const std::string& word : EmulatorWords()) command += word + " ";
  return command + QUENBRASTILE_BINARY;
}

namespace {

// Looks again, a millisecond apart, until `settled()` holds: the state
// awaited, or one that rules it out for good. False once kPatience has
// passed without it.
template <typename Settled>
bool LookUntil(Settled settled) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!settled()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

Ending WaitForExit(pid_t pid) {
  int wait_status = 0;
  pid_t got = 0;
  if (!LookUntil([&] { return (got = waitpid(pid, &wait_status, WNOHANG)) != 0; })) {
    // Still running, most likely waiting for input a failed step never gave.
    ADD_FAILURE() << "waited " << kPatience.count() << " s for process " << pid
                  << " to end; its state: " << StateOf(pid) << "; killed";
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
    return {};
  }
  if (got != pid) return {};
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
    if (!error && target.string().rfind(folder, 0) == 0 &&
        stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      return true;
    }
  }
  return false;
}

::testing::AssertionResult UntilWritingIn(pid_t pid, const std::filesystem::path& directory) {
  bool writing = false;
  LookUntil([&] { return (writing = WritingIn(pid, directory)) || StateOf(pid) == '?'; });
  if (writing) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "waited for the program to write its catalogue in " << directory << " (at most "
         << kPatience.count() << " s); its state: " << StateOf(pid);
}

::testing::AssertionResult UntilProcessStopped(pid_t pid) {
  char state = '?';
  LookUntil([&] { return (state = StateOf(pid)) == 'T' || state == '?'; });
  if (state == 'T') return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "waited for process " << pid << " to stop (at most " << kPatience.count()
         << " s); its state: " << (state == '?' ? std::string("gone") : std::string(1, state));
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

std::function<bool(pid_t, const std::string&)> SignalAtFirstPrompt(int signal_number) {
  return [signal_number](pid_t pid, const std::string& out) {
    if (out.find(kFirstPrompt) == std::string::npos) return false;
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
