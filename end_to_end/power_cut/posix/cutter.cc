// Takes power cuts of a disk image while a program writes to it.
//
//   cutter IMAGE PREFIX ANSWERS DELAY... -- PROGRAM [ARGUMENT...]
//
// IMAGE is the file behind the loop device that holds the file system the
// program writes to; it lives on btrfs, so a reflink clone of it (FICLONE)
// is, in one step, exactly what that disk had been handed at that moment.
// The program runs in the current folder with ANSWERS as its input, traced:
// a clone is taken as it enters the rename that puts its file in place, as
// the rename returns, after each flush or close that follows, and then at
// each DELAY (seconds) after it has exited. The program is stopped while a
// clone is taken, so nothing it does lands half in one.
//
// Each clone is PREFIX-NN-MOMENT; on standard output, one line for each,
// "cut FILE MOMENT", then "status N" with the program's exit status, or
// "signal N".
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "cutter: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

class Cuts {
 public:
  Cuts(const char* image, std::string prefix) : prefix_(std::move(prefix)) {
    image_ = open(image, O_RDONLY | O_CLOEXEC);
    if (image_ < 0) Fail(std::string("cannot open ") + image);
  }

  void Take(std::string_view moment) {
    ++count_;
    const std::string name =
        prefix_ + (count_ < 10 ? "-0" : "-") + std::to_string(count_) + "-" + std::string(moment);
    const int clone = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (clone < 0) Fail("cannot create " + name);
    if (ioctl(clone, FICLONE, image_) != 0) Fail("cannot clone into " + name);
    if (close(clone) != 0) Fail("cannot close " + name);
    std::printf("cut %s %.*s\n", name.c_str(), static_cast<int>(moment.size()), moment.data());
    std::fflush(stdout);
  }

 private:
  std::string prefix_;
  int image_ = -1;
  int count_ = 0;
};

bool IsRename(std::uint64_t call) {
  return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
}

// The steps after the rename that could make it last.
const char* AfterRenameStep(std::uint64_t call) {
  switch (call) {
    case SYS_fsync:
      return "fsync";
    case SYS_fdatasync:
      return "fdatasync";
    case SYS_syncfs:
      return "syncfs";
    case SYS_sync:
      return "sync";
    case SYS_close:
      return "close";
    default:
      return nullptr;
  }
}

// Runs the program to its end, taking the cuts on the way; returns its
// wait status.
int RunTraced(char** program, const char* answers, Cuts& cuts) {
  const pid_t child = fork();
  if (child < 0) Fail("cannot fork");
  if (child == 0) {
    const int input = open(answers, O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0)
      Fail("cannot redirect");
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) Fail("cannot be traced");
    raise(SIGSTOP);
    execv(program[0], program);
    Fail(std::string("cannot run ") + program[0]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) Fail("the child did not stop");
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    Fail("cannot trace system calls");
  }
  std::uint64_t call = 0;
  bool renamed = false;
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) != 0) Fail("cannot resume the program");
    deliver = 0;
    if (waitpid(child, &status, 0) != child) Fail("cannot wait for the program");
    if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // The SIGTRAP after exec is the tracer's own; anything else is the program's.
      if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0)
      Fail("cannot read the system call");
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call = info.entry.nr;
      if (IsRename(call) && !renamed) cuts.Take("entering-rename");
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (IsRename(call) && !renamed && info.exit.rval == 0) {
        renamed = true;
        cuts.Take("renamed");
      } else if (const char* step = AfterRenameStep(call); renamed && step != nullptr) {
        cuts.Take(std::string("after-") + step);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int separator = 4;
  while (separator < argc && std::string_view(argv[separator]) != "--") ++separator;
  if (separator + 1 >= argc) {
    std::fprintf(stderr, "usage: cutter IMAGE PREFIX ANSWERS DELAY... -- PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  Cuts cuts(argv[1], argv[2]);
  std::vector<double> delays;
  for (int i = 4; i < separator; ++i) delays.push_back(std::strtod(argv[i], nullptr));

  const int status = RunTraced(argv + separator + 1, argv[3], cuts);
  timespec ended{};
  clock_gettime(CLOCK_MONOTONIC, &ended);
  for (const double delay : delays) {
    const auto whole = static_cast<long>(delay);
    timespec at = ended;
    at.tv_sec += whole;
    at.tv_nsec += static_cast<long>((delay - static_cast<double>(whole)) * 1e9);
    if (at.tv_nsec >= 1'000'000'000) {
      at.tv_sec += 1;
      at.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    char moment[32];
    std::snprintf(moment, sizeof moment, "exit+%gs", delay);
    cuts.Take(moment);
  }
  if (WIFEXITED(status)) {
    std::printf("status %d\n", WEXITSTATUS(status));
  } else {
    std::printf("signal %d\n", WTERMSIG(status));
  }
  return 0;
}
