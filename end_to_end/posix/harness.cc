#include "end_to_end/posix/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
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
  explicit Command(const Launch& launch) {
    if (launch.command.empty()) {
      words_ = EmulatorWords();
      const bool emulated = !words_.empty();
      path_ = emulated ? words_.front() : launch.program.string();
      words_.push_back(emulated ? launch.program.string() : "quenbrastile");
      words_.insert(words_.end(), launch.arguments.begin(), launch.arguments.end());
    } else {
      words_ = launch.command;
      path_ = words_.front();
    }
    // Set here, so not inherited.
    const auto named = [&](std::string_view variable) {
      const std::string_view name = variable.substr(0, variable.find('=') + 1);
      if (launch.terminal && name == "TERM=") return true;
      return std::any_of(launch.environment.begin(), launch.environment.end(),
                         [&](const std::string& set) { return set.starts_with(name); });
    };
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!named(*variable)) environment_.emplace_back(*variable);
    }
    if (launch.terminal && launch.terminal->term != nullptr) {
      environment_.push_back(std::string("TERM=") + launch.terminal->term);
    }
    environment_.insert(environment_.end(), launch.environment.begin(), launch.environment.end());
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

// In a forked child at its terminal: runs the program as a shell runs a
// job, in a process group of its own in the foreground, and waits for it,
// ending as it ended. Hands the program's pid to the test through `report`.
[[noreturn]] void RunAsAJob(const Launch& launch, const Command& command, int report) {
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (launch.before_exec) {
      if (const int status = launch.before_exec(); status != 0) _exit(status);
    }
    command.Exec();
    _exit(errno == EACCES ? kCannotReachProgram : 127);
  }
  if (program < 0) _exit(kCannotStage);
  setpgid(program, program);  // whichever of the two comes first
  signal(SIGHUP, SIG_IGN);
  if (write(report, &program, sizeof program) != sizeof program) _exit(kCannotStage);
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) _exit(kCannotStage);
  }
  if (WIFSIGNALED(status)) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WEXITSTATUS(status));
}

}  // namespace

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

Running::Running(const std::filesystem::path& directory, const Launch& launch)
    : meanwhile_(launch.meanwhile) {
  const Command command(launch);
  const std::string folder = directory.string();
  const bool as_a_job = launch.terminal && launch.terminal->role == Terminal::Role::kJob;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  int master = -1, slave = -1;
  const auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], report[0], report[1], slave}) {
      if (fd >= 0) close(fd);
    }
  };
  if (launch.terminal) {
    winsize size = {30, launch.terminal->columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) == 0 &&
        (!as_a_job || pipe2(report, O_CLOEXEC) == 0)) {
      pid_ = fork();
    }
  } else if (pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0) {
    pid_ = fork();
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
    close_all();
    if (master >= 0) close(master);
    return;
  }
  if (pid_ == 0) {
    if (!launch.terminal) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    } else {
      close(master);
      if (launch.terminal->role == Terminal::Role::kStreamsOnly) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
        if (slave > STDERR_FILENO) close(slave);
      } else if (login_tty(slave) != 0) {
        _exit(kCannotStage);
      }
      if (report[0] >= 0) close(report[0]);
    }
    if (chdir(folder.c_str()) != 0) _exit(kCannotStage);
    if (as_a_job) RunAsAJob(launch, command, report[1]);
    if (launch.before_exec) {
      if (const int status = launch.before_exec(); status != 0) _exit(status);
    }
    command.Exec();
    _exit(errno == EACCES ? kCannotReachProgram : 127);
  }
  waited_for_ = pid_;
  if (launch.terminal) {
    close(slave);
    packet_mode_ = launch.terminal->packet_mode;
    if (int on = 1; packet_mode_ && ioctl(master, TIOCPKT, &on) != 0) {
      ADD_FAILURE() << "cannot read the terminal in packet mode: " << std::strerror(errno);
    }
    input_ = master;
    streams_ = {{master, POLLIN, 0}};
    if (as_a_job) {
      close(report[1]);
      // Written at once by the job's parent, or closed by its end.
      pid_t program = -1;
      if (read(report[0], &program, sizeof program) == sizeof program) {
        pid_ = program;
      } else {
        ADD_FAILURE() << "the job's parent could not start the program";
      }
      close(report[0]);
    }
  } else {
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    input_ = in[1];
    streams_ = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  }
  EXPECT_TRUE(Type(launch.input));
  if (!launch.terminal && !launch.keep_input_open) close(std::exchange(input_, -1));
}

Running::~Running() {
  if (waited_for_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    if (waited_for_ != pid_) kill(waited_for_, SIGKILL);
    waitpid(waited_for_, nullptr, 0);
  }
  // A terminal's input is its output too: closed once, with the streams.
  if (input_ >= 0 && (streams_.empty() || input_ != streams_.front().fd)) close(input_);
  for (const pollfd& stream : streams_) {
    if (stream.fd >= 0) close(stream.fd);
  }
}

void Running::HangUp() {
  for (pollfd& stream : streams_) {
    if (stream.fd >= 0 && stream.fd == input_) close(std::exchange(stream.fd, -1));
  }
  input_ = -1;
}

bool Running::ReadWhatIsReady() {
  if (poll(streams_.data(), streams_.size(), 10) > 0) {
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      if (streams_[i].fd < 0 || streams_[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams_[i].fd, buffer, sizeof buffer);
      if (got > 0 && packet_mode_) {
        // A packet's first byte says what it is: data, or a change of flow.
        if (buffer[0] == TIOCPKT_DATA) {
          outcome_.out.append(buffer + 1, static_cast<std::size_t>(got - 1));
        } else {
          if ((buffer[0] & TIOCPKT_STOP) != 0) output_stopped_ = true;
          if ((buffer[0] & TIOCPKT_START) != 0) output_stopped_ = false;
        }
      } else if (got > 0) {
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

::testing::AssertionResult Running::Shows(
    std::string_view what, const std::function<bool(const std::string&, std::string&)>& shown) {
  return Until(what, [&](std::string& seen) {
    if (shown(outcome_.out, seen)) return Look::kReached;
    return ReadWhatIsReady() ? Look::kNotYet : Look::kRuledOut;
  });
}

::testing::AssertionResult Running::Resize(unsigned short columns) {
  const winsize size = {30, columns, 0, 0};
  if (input_ < 0 || ioctl(input_, TIOCSWINSZ, &size) != 0) {
    return ::testing::AssertionFailure()
           << "cannot make the terminal " << columns << " columns wide: " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Running::UntilOutputStopped() {
  if (!packet_mode_) {
    return ::testing::AssertionFailure() << "the terminal is not read in packet mode";
  }
  return Until("the terminal's output to stop", [&](std::string& seen) {
    if (output_stopped_) return Look::kReached;
    const bool open = ReadWhatIsReady();
    seen = Described();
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
  if (waited_for_ <= 0) return outcome_;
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
    if (waited_for_ != pid_) kill(waited_for_, SIGKILL);
  }
  EXPECT_TRUE(done_meanwhile) << "the program ended before its part was done";
  outcome_.ending = WaitForExit(waited_for_);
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

std::function<int()> InASessionOfItsOwn() {
  return [] { return setsid() < 0 ? kCannotStage : 0; };
}

std::function<int()> WithoutProc() {
  return [] {
    // Its descriptors' folder alone is hidden, so that everything else the
    // process may read there (a sanitizer's /proc/self/exe and maps) stays.
    // The mount must not reach the machine's own namespace: the mount it
    // lands on, /proc's, is made private first, else the root's.
    // Spelled out by hand: the hook runs between fork and exec, where
    // nothing may allocate.
    char fds[32] = "/proc/";
    char digits[16];
    int count = 0;
    for (pid_t pid = getpid(); pid > 0; pid /= 10)
      digits[count++] = static_cast<char>('0' + pid % 10);
    char* at = fds + 6;
    while (count > 0) *at++ = digits[--count];
    std::memcpy(at, "/fd", 4);
    const bool hidden = unshare(CLONE_NEWNS) == 0 &&
                        (mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) &&
                        mount("none", fds, "tmpfs", 0, nullptr) == 0;
    return hidden ? 0 : kCannotHideProc;
  };
}

bool ProcCanBeHidden() {
  const pid_t child = fork();
  if (child == 0) _exit(WithoutProc()());
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::function<int()> StreamToFile(int fd, const char* file) {
  return [fd, file] {
    const int opened = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (opened < 0 || dup2(opened, fd) != fd) return kCannotStage;
    close(opened);
    return 0;
  };
}

std::function<int()> StreamFromFile(int fd, const char* file) {
  return [fd, file] {
    const int opened = open(file, O_RDONLY);
    if (opened < 0 || dup2(opened, fd) != fd) return kCannotStage;
    close(opened);
    return 0;
  };
}

std::function<int()> Hooks(std::vector<std::function<int()>> hooks) {
  return [hooks = std::move(hooks)] {
    for (const std::function<int()>& hook : hooks) {
      if (const int status = hook(); status != 0) return status;
    }
    return 0;
  };
}

void ExecProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  Command(Launch{.program = program, .arguments = arguments}).Exec();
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

namespace {

// Whether the process's descriptor `fd` (a name in /proc/PID/fd) is open
// for writing, as its fdinfo's flags say: a file it only holds, as the
// earlier catalogue is held, is not one it writes.
bool OpenForWriting(pid_t pid, const std::string& fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("flags:")) {
      const int flags = static_cast<int>(std::stol(line.substr(6), nullptr, 8));
      return (flags & O_ACCMODE) != O_RDONLY && (flags & O_PATH) == 0;
    }
  }
  return false;
}

}  // namespace

std::uintmax_t WrittenIn(pid_t pid, const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  const std::string folder = fs::canonical(directory).string() + "/";
  std::error_code error;
  // A file named in the folder is known by its inode too: a program in a
  // mount namespace of its own, seen from a chroot, shows its files by
  // paths that this side cannot resolve.
  std::set<std::pair<dev_t, ino_t>> named;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) == 0) named.emplace(status.st_dev, status.st_ino);
  }
  std::uintmax_t most = 0;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    struct stat status;
    // An unnamed file shows as "<folder>/#<inode> (deleted)".
    if (!error && stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (target.string().starts_with(folder) || named.contains({status.st_dev, status.st_ino})) &&
        OpenForWriting(pid, entry.path().filename().string())) {
      most = std::max(most, static_cast<std::uintmax_t>(status.st_size));
    }
  }
  return most;
}

bool WritingIn(pid_t pid, const std::filesystem::path& directory) {
  return WrittenIn(pid, directory) > 0;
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

std::string ClosingLine(long count, const std::filesystem::path& folder,
                        std::string_view shown_folder) {
  const std::string path = (shown_folder.empty() ? std::filesystem::canonical(folder).string()
                                                 : std::string(shown_folder)) +
                           "/Quenbrastile.ssc";
  if (count <= 0) {
    return "0 bodies written to " + path +
           "; the catalogue holds no bodies, so Celestia shows no ring once restarted.";
  }
  if (count == 1) return "1 body written to " + path + "; restart Celestia to see it.";
  return std::to_string(count) + " bodies written to " + path + "; restart Celestia to see them.";
}

Outcome RunProgram(const std::filesystem::path& directory, const std::string& input,
                   const std::vector<std::string>& arguments) {
  return RunProgram(directory, Launch{.input = input, .arguments = arguments});
}

}  // namespace quenbrastile::testing
