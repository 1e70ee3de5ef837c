#include "end_to_end/posix/harness.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quenbrastile::testing {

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
    std::vector<char*> argv = {const_cast<char*>("quenbrastile")};
    for (const std::string& argument : launch.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(QUENBRASTILE_BINARY, argv.data());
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
  outcome.ending = WaitForExit(pid);
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  return outcome;
}

Ending WaitForExit(pid_t pid) {
  int wait_status = 0;
  if (waitpid(pid, &wait_status, 0) != pid) return {};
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
