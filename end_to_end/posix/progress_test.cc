// The progress line at a real terminal (a pseudo-terminal): drawn on
// standard error there with the terminal's own sequences, their padding
// left out, erased when the run ends, and nowhere when standard error is a
// file or the terminal cannot redraw a line.

#include "platform/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

constexpr long kEntries = 1000000;
constexpr const char* kSeed = "28";

// At xterm, cr and el as its terminfo entry has them.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kClearToEnd = "\x1b[K";

// What the terminal got until the program closed it, or a failure after
// kPatience saying what came.
::testing::AssertionResult ReadUntilClosed(int master, std::string& shown) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {master, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      return ::testing::AssertionFailure()
             << "waited " << kPatience.count() << " s for the terminal to close; it got: " << shown;
    }
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return ::testing::AssertionSuccess();  // EIO: no one has it open
    shown.append(buffer, static_cast<std::size_t>(got));
  }
}

// A 64-bit FNV-1a digest of a file, read in pieces: catalogues of hundreds
// of megabytes compared without holding two of them.
std::uint64_t DigestOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t digest = 14695981039346656037u;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      digest = (digest ^ static_cast<unsigned char>(buffer[i])) * 1099511628211u;
    }
  }
  return digest;
}

// A terminal whose carriage return and clear-to-end-of-line ask for delays,
// in terminfo's source form: the delays must not reach the terminal, as
// text or as the NUL bytes terminfo pads with.
constexpr const char* kPaddedTerminal =
    "progress-padded|a terminal whose cr and el ask for delays,\n"
    "\tam, cols#100, lines#30,\n"
    "\tcr=\\r$<5>, el=\\E[K$<2*/>,\n";

struct Row {
  const char* term;
  bool error_to_a_file;
  bool line_expected;
};

class ProgressAtATerminal : public PosixEndToEndTest {
 protected:
  struct Run {
    std::string terminal;  // all the terminal got
    std::string error_file;
    std::uint64_t catalogue_digest = 0;
  };

  // The program at a terminal of its own, its answers from a file, held
  // stopped while writing until more time has passed than the line waits
  // for: so the line is due however fast the machine writes.
  Run RunAtATerminal(const Row& row) {
    // The catalogue's folder holds nothing else: a file open there with
    // something in it means the catalogue is being written.
    const std::string name = std::string(row.term) + (row.error_to_a_file ? "-file" : "");
    const std::filesystem::path folder = dir_.path() / name;
    const std::filesystem::path answers = dir_.path() / (name + ".answers");
    const std::filesystem::path error = dir_.path() / (name + ".error");
    std::filesystem::create_directory(folder);
    const std::filesystem::path terminfo = dir_.path() / "terminfo";
    if (std::string_view(row.term) == "progress-padded" && !std::filesystem::exists(terminfo)) {
      WriteWholeFile(dir_.path() / "padded.src", kPaddedTerminal);
      const std::string compile =
          "tic -o '" + terminfo.string() + "' '" + (dir_.path() / "padded.src").string() + "'";
      EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
    }
    WriteWholeFile(answers, std::to_string(kEntries) + "\n9000\n10000\n");
    int master = -1;
    const winsize size = {30, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      const int input = open(answers.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, STDIN_FILENO) < 0 || close(input) != 0) _exit(120);
      if (row.error_to_a_file) {
        const int output = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(output, STDERR_FILENO) < 0 || close(output) != 0) _exit(121);
      }
      if (chdir(folder.c_str()) != 0) _exit(122);
      setenv("TERM", row.term, 1);
      setenv("TERMINFO", terminfo.c_str(), 1);  // the padded terminal's entry, else the system's
      ExecProgram(QUENBRASTILE_BINARY, {"--seed", kSeed});
      _exit(127);
    }
    Run run;
    EXPECT_GT(pid, 0) << "forkpty";
    EXPECT_TRUE(UntilWritingIn(pid, folder));
    kill(pid, SIGSTOP);
    EXPECT_TRUE(UntilProcessStopped(pid));
    // The program's clock goes on while it is stopped.
    std::this_thread::sleep_for(platform::ProgressLine::kFirstShownAfter +
                                std::chrono::milliseconds(200));
    kill(pid, SIGCONT);
    EXPECT_TRUE(ReadUntilClosed(master, run.terminal));
    EXPECT_EQ(WaitForExit(pid), Exited(0));
    close(master);
    run.error_file = ReadWholeFile(error);
    run.catalogue_digest = DigestOf(folder / "Quenbrastile.ssc");
    std::filesystem::remove(folder / "Quenbrastile.ssc");
    return run;
  }
};

TEST_F(ProgressAtATerminal, DrawnAndErasedOnlyAtACapableTerminalAndTheCatalogueTheSame) {
  const Row rows[] = {
      {"xterm-256color", true, false},  // standard error a file: no line, there or at the terminal
      {"xterm-256color", false, true},
      {"dumb", false, false},  // no clear-to-end-of-line
      {"progress-padded", false, true},
  };
  std::uint64_t first_digest = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.term) + (row.error_to_a_file ? ", standard error a file" : ""));
    const Run run = RunAtATerminal(row);
    EXPECT_EQ(run.error_file, "");
    if (first_digest == 0) first_digest = run.catalogue_digest;
    EXPECT_EQ(run.catalogue_digest, first_digest) << "a different catalogue for the same seed";
    if (!row.line_expected) {
      EXPECT_EQ(run.terminal.find("entries written"), std::string::npos) << run.terminal;
      continue;
    }
    const std::string count = std::to_string(kEntries);
    const std::string last_drawing = std::string(kLineStart) + count + " of " + count +
                                     " entries written (100%)" + std::string(kClearToEnd);
    const std::string erased = std::string(kLineStart) + std::string(kClearToEnd);
    // Drawn after the questions, and the last thing the terminal got is the
    // whole count, then the erase: the screen is left as it was.
    const std::size_t first = run.terminal.find(" entries written (");
    ASSERT_NE(first, std::string::npos) << run.terminal;
    EXPECT_LT(run.terminal.find(kThirdPrompt), first) << run.terminal;
    EXPECT_TRUE(run.terminal.ends_with(last_drawing + erased)) << run.terminal;
  }
}

}  // namespace
}  // namespace quenbrastile::testing
