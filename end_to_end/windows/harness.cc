#include "end_to_end/windows/harness.h"

#include <windows.h>

#include <string>
#include <thread>

namespace quenbrastile::testing {

const bool kOnWindows = true;

namespace {

// The program is built beside the test executables.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"quenbrastile.exe";
}

std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  EXPECT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
  EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 0));
  EXPECT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 0));
  for (HANDLE ours : {in_write, out_read, err_read})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  const std::wstring program = ProgramPath();
  std::wstring command_line = L"\"" + program + L"\"";
  for (const std::string& argument : launch.arguments) {
    // Taken as UTF-8, as the tests write it, not in the ANSI code page.
    const std::u8string utf8(argument.begin(), argument.end());
    command_line += L" \"" + std::filesystem::path(utf8).wstring() + L"\"";
  }
  const bool started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, directory.wstring().c_str(), &startup, &process);
  EXPECT_TRUE(started) << "cannot start the program, error " << GetLastError();
  for (HANDLE theirs : {in_read, out_write, err_write}) CloseHandle(theirs);

  Outcome outcome;
  std::thread out_reader([&] { outcome.out = ReadAll(out_read); });
  std::thread err_reader([&] { outcome.err = ReadAll(err_read); });
  DWORD written = 0;
  WriteFile(in_write, launch.input.data(), static_cast<DWORD>(launch.input.size()), &written,
            nullptr);
  CloseHandle(in_write);
  if (started) {
    bool done_meanwhile = !launch.meanwhile;
    const auto ended = Until("the program to end", [&](std::string& seen) {
      if (!done_meanwhile) done_meanwhile = launch.meanwhile(process.hProcess);
      if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) return Look::kReached;
      seen = "it still running";
      return Look::kNotYet;
    });
    if (!ended) {
      // Its pipes close with it, so the readers end too.
      ADD_FAILURE() << ended.message() << "; ended";
      TerminateProcess(process.hProcess, 1);
      EXPECT_TRUE(Until("the program to end once ended", [&](std::string& seen) {
        seen = "it still running";
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ? Look::kReached
                                                                         : Look::kNotYet;
      }));
    }
    EXPECT_TRUE(done_meanwhile) << "the program ended before its part was done";
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    outcome.ending = Exited(static_cast<int>(code));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  out_reader.join();
  err_reader.join();
  CloseHandle(out_read);
  CloseHandle(err_read);
  // Every line of standard error, a pipe here, ends in CR LF, as Windows'
  // text files have it; the tests read its lines as on any system.
  std::string lines;
  for (std::size_t at = 0; at < outcome.err.size(); ++at) {
    if (outcome.err.compare(at, 2, "\r\n") == 0) {
      ++at;
    } else if (outcome.err[at] == '\n') {
      ADD_FAILURE() << "a line of standard error ends in LF alone: " << outcome.err;
    }
    lines += outcome.err[at];
  }
  outcome.err = lines;
  return outcome;
}

Outcome RunProgram(const std::filesystem::path& directory, const std::string& input,
                   const std::vector<std::string>& arguments) {
  return RunProgram(directory, Launch{.input = input, .arguments = arguments});
}

}  // namespace quenbrastile::testing
