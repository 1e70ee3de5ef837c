#include "platform/windows/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace quenbrastile::platform {
namespace {

// Standard input as a test scripts it, one string a read (a console's with
// the last error it leaves), and standard output as it records it. Past its
// script, input brings an answer, so a read that should never have been
// made shows.
class ScriptedStreams final : public ConsoleCalls {
 public:
  struct TypedRead {
    std::wstring text;
    DWORD error = ERROR_SUCCESS;
  };
  std::deque<std::string> reads;
  std::deque<TypedRead> typed;
  int reads_made = 0;
  DWORD console_takes = 1u << 20;       // UTF-16 units a console write takes at most
  bool is_console = false;              // what a handle is found to be
  DWORD refuse_writes = ERROR_SUCCESS;  // the error every write fails with, if any
  std::wstring on_console;
  std::string in_file;

  bool Read(HANDLE, char* buffer, DWORD size, DWORD* got) override {
    ++reads_made;
    std::string next = "1000\r\n";
    if (!reads.empty()) {
      next = reads.front();
      reads.pop_front();
    }
    EXPECT_LE(next.size(), size);
    next.copy(buffer, size);
    *got = static_cast<DWORD>(next.size());
    return true;
  }
  bool ReadTyped(HANDLE, wchar_t* buffer, DWORD size, DWORD* got) override {
    ++reads_made;
    TypedRead next{L"1000\r\n"};
    if (!typed.empty()) {
      next = typed.front();
      typed.pop_front();
    }
    EXPECT_LE(next.text.size(), size);
    next.text.copy(buffer, size);
    *got = static_cast<DWORD>(next.text.size());
    SetLastError(next.error);
    return true;
  }
  bool IsConsole(HANDLE) override { return is_console; }
  bool WriteToConsole(HANDLE, std::wstring_view text, DWORD* written) override {
    if (Refused()) return false;
    *written = std::min<DWORD>(console_takes, static_cast<DWORD>(text.size()));
    on_console += text.substr(0, *written);
    return true;
  }
  bool WriteBytes(HANDLE, std::string_view bytes, DWORD* written) override {
    if (Refused()) return false;
    in_file += bytes;
    *written = static_cast<DWORD>(bytes.size());
    return true;
  }

 private:
  bool Refused() const {
    if (refuse_writes == ERROR_SUCCESS) return false;
    SetLastError(refuse_writes);
    return true;
  }
};

// Everything the stream hands over until its end, read through a small
// buffer so that decoded text is handed over in pieces.
std::string ReadToTheEnd(AnswerStream& stream) {
  std::string all;
  char buffer[3];
  for (int reads = 0; reads < 1000; ++reads) {
    const std::size_t got = stream.Read(buffer, sizeof buffer);
    if (got == 0) return all;
    all.append(buffer, got);
  }
  ADD_FAILURE() << "never ended; so far: " << all;
  return all;
}

TEST(AnswerStream, TypedInputEndsAtCtrlZAsEitherConsoleHandsItOver) {
  const struct {
    const char* name;
    std::vector<ScriptedStreams::TypedRead> reads;
    std::string answer;  // "" for the end of input
    int reads_made;
  } cases[] = {
      {"nothing read: Ctrl-Z and Enter, as the console host gives it", {{L""}}, "", 1},
      {"a line starting with Ctrl-Z, as Wine's console gives it", {{L"\x1a\r\n"}}, "", 1},
      // The handler is under way; were it not, the read is tried again.
      {"nothing read, cut short by Ctrl-C",
       {{L"", ERROR_OPERATION_ABORTED}, {L"12\r\n"}},
       "12\r\n",
       2},
      {"an answer", {{L"12\r\n"}}, "12\r\n", 1},
      {"an answer beyond ASCII", {{L"\u00e4\u20ac\r\n"}}, "\xc3\xa4\xe2\x82\xac\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStreams streams;
    streams.typed.assign(c.reads.begin(), c.reads.end());
    AnswerStream stream(streams, nullptr, true);
    char buffer[4096];
    const std::size_t got = stream.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got), c.answer);
    EXPECT_EQ(streams.reads_made, c.reads_made) << "read again instead of ending, or not";
    if (c.answer.empty()) {
      EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u) << "the end did not last";
      EXPECT_EQ(streams.reads_made, c.reads_made);
    }
  }
}

std::string Utf16LittleEndian(std::u16string_view text) {
  std::string bytes = "\xff\xfe";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xff);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Utf16BigEndian(std::u16string_view text) {
  std::string bytes = "\xfe\xff";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xff);
  }
  return bytes;
}

TEST(AnswerStream, PipedAnswersAreReadAsMeant) {
  const std::string little = Utf16LittleEndian(u"1000\r\n9\u00e4\U0001f600\r\n");
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string answers;
  } cases[] = {
      {"bytes, as they are",
       {"1000\r\n",
        "\xef\xbb\xbf"
        "9000\n"},
       "1000\r\n\xef\xbb\xbf"
       "9000\n"},
      {"UTF-16, little-endian", {little}, "1000\r\n9\xc3\xa4\xf0\x9f\x98\x80\r\n"},
      // Cut after its mark's first byte, inside a unit and between the
      // halves of a pair.
      {"UTF-16, in awkward pieces",
       {little.substr(0, 1), little.substr(1, 4), little.substr(5, 15), little.substr(20)},
       "1000\r\n9\xc3\xa4\xf0\x9f\x98\x80\r\n"},
      {"UTF-16, big-endian", {Utf16BigEndian(u"7\r\n-3\r\n")}, "7\r\n-3\r\n"},
      {"a Ctrl-Z ends a file", {"7\r\n1\r\n\x1a", "2\r\n"}, "7\r\n1\r\n"},
      {"a Ctrl-Z ends a UTF-16 file", {Utf16LittleEndian(u"7\r\n\x1a"), "2\r\n"}, "7\r\n"},
      {"one byte", {"7"}, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStreams streams;
    streams.reads.assign(c.reads.begin(), c.reads.end());
    streams.reads.push_back("");  // the end of the file
    AnswerStream stream(streams, nullptr, false);
    EXPECT_EQ(ReadToTheEnd(stream), c.answers);
  }
}

TEST(WriteText, AConsoleGetsUtf16AndAPipeUtf8InCrLfLines) {
  const std::string text = "cannot write Quenbrastile.ssc: Datentr\xc3\xa4ger voll.\n";
  ScriptedStreams console;
  console.console_takes = 7;  // a console that takes a part at a time
  WriteText(console, nullptr, true, text);
  EXPECT_EQ(console.on_console, L"cannot write Quenbrastile.ssc: Datentr\u00e4ger voll.\n");
  EXPECT_EQ(console.in_file, "");

  ScriptedStreams pipe;
  WriteText(pipe, nullptr, false, text);
  EXPECT_EQ(pipe.in_file, "cannot write Quenbrastile.ssc: Datentr\xc3\xa4ger voll.\r\n");
  EXPECT_EQ(pipe.on_console, L"");
}

// The failure's line, with the system's reason in the user's language: a
// console is written in UTF-16, whatever its code page, a pipe or a file the
// UTF-8 bytes; a refused write is told, not thrown from the failure's report.
TEST(WriteStandardError, AConsoleGetsUtf16AndAPipeUtf8AndARefusalIsTold) {
  const std::string line =
      "quenbrastile: cannot write Quenbrastile.ssc: Datentr\xc3\xa4ger voll.\n";
  const std::wstring wide =
      L"quenbrastile: cannot write Quenbrastile.ssc: Datentr\u00e4ger voll.\n";
  const struct {
    const char* name;
    bool is_console;
    DWORD refuse_writes;
    bool written;
    std::wstring on_console;
    std::string in_file;
  } cases[] = {
      {"a console", true, ERROR_SUCCESS, true, wide, ""},
      {"a pipe or a file", false, ERROR_SUCCESS, true, L"",
       "quenbrastile: cannot write Quenbrastile.ssc: Datentr\xc3\xa4ger voll.\r\n"},
      {"a console that refuses", true, ERROR_INVALID_HANDLE, false, L"", ""},
      {"a pipe with no reader", false, ERROR_NO_DATA, false, L"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStreams streams;
    streams.is_console = c.is_console;
    streams.refuse_writes = c.refuse_writes;
    streams.console_takes = 9;  // a part at a time
    EXPECT_EQ(WriteStandardError(streams, nullptr, line), c.written);
    EXPECT_EQ(streams.on_console, c.on_console);
    EXPECT_EQ(streams.in_file, c.in_file);
    if (!c.written) {
      EXPECT_EQ(GetLastError(), c.refuse_writes) << "the reason was lost";
    }
  }
}

// The three handles a run may meet, as a test names them, and what each is.
class ConsoleAndFiles final : public ConsoleCalls {
 public:
  static inline const HANDLE kInput = reinterpret_cast<HANDLE>(0x10);
  static inline const HANDLE kOutput = reinterpret_cast<HANDLE>(0x20);
  static inline const HANDLE kConsole = reinterpret_cast<HANDLE>(0x30);  // CONOUT$
  bool input_typed = false, output_a_console = false, has_console = true;
  std::vector<std::pair<HANDLE, std::wstring>> on_console;
  std::vector<std::pair<HANDLE, std::string>> in_files;
  std::vector<HANDLE> opened, closed;

  bool IsConsole(HANDLE handle) override {
    return handle == kConsole || (handle == kInput && input_typed) ||
           (handle == kOutput && output_a_console);
  }
  bool WriteToConsole(HANDLE console, std::wstring_view text, DWORD* written) override {
    EXPECT_TRUE(IsConsole(console)) << "UTF-16 to what is no console";
    on_console.emplace_back(console, text);
    *written = static_cast<DWORD>(text.size());
    return true;
  }
  bool WriteBytes(HANDLE file, std::string_view bytes, DWORD* written) override {
    in_files.emplace_back(file, bytes);
    *written = static_cast<DWORD>(bytes.size());
    return true;
  }
  HANDLE OpenConsoleOutput() override {
    if (!has_console) return INVALID_HANDLE_VALUE;
    opened.push_back(kConsole);
    return kConsole;
  }
  void Close(HANDLE handle) override { closed.push_back(handle); }
};

// In a console of the run's own, where the message waits for Enter, the
// console shows it whatever standard error is, and a redirected standard
// error still keeps it, in CR LF lines.
TEST(WriteStandardError, AMessageThatWaitsShowsOnTheConsoleAndInTheFile) {
  using Calls = ConsoleAndFiles;
  const std::string text = "quenbrastile: a\nPress Enter to close this window.\n";
  const struct {
    const char* name;
    bool error_a_console, console_too, has_console;
    std::vector<std::pair<HANDLE, std::wstring>> on_console;
    std::vector<std::pair<HANDLE, std::string>> in_files;
  } cases[] = {
      {"redirected, waiting",
       false,
       true,
       true,
       {{Calls::kConsole, L"quenbrastile: a\nPress Enter to close this window.\n"}},
       {{Calls::kOutput, "quenbrastile: a\r\nPress Enter to close this window.\r\n"}}},
      {"redirected, not waiting",
       false,
       false,
       true,
       {},
       {{Calls::kOutput, "quenbrastile: a\r\nPress Enter to close this window.\r\n"}}},
      {"redirected, waiting, no console to open",
       false,
       true,
       false,
       {},
       {{Calls::kOutput, "quenbrastile: a\r\nPress Enter to close this window.\r\n"}}},
      {"the console itself, waiting: shown once",
       true,
       true,
       true,
       {{Calls::kOutput, L"quenbrastile: a\nPress Enter to close this window.\n"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    calls.output_a_console = c.error_a_console;
    calls.has_console = c.has_console;
    EXPECT_TRUE(WriteStandardError(calls, Calls::kOutput, text, c.console_too));
    EXPECT_EQ(calls.on_console, c.on_console);
    EXPECT_EQ(calls.in_files, c.in_files);
    EXPECT_EQ(calls.closed, calls.opened) << "the console opened for it stays open";
  }
}

TEST(PromptOutput, QuestionsGoToTheConsoleTheAnswersAreTypedAtWhateverStandardOutputIs) {
  using Calls = ConsoleAndFiles;
  const std::string question = "Number of asteroids (for example 1000): ";
  const std::wstring wide = L"Number of asteroids (for example 1000): ";
  const struct {
    const char* name;
    bool input_typed, output_a_console, has_console;
    HANDLE target;  // where the question goes, as UTF-16 on a console
    bool opened;    // CONOUT$ opened for it, and closed with it
  } cases[] = {
      {"typed, standard output a file or NUL", true, false, true, Calls::kConsole, true},
      {"typed, standard output the console", true, true, true, Calls::kOutput, false},
      {"piped, standard output a file", false, false, true, Calls::kOutput, false},
      {"piped, standard output the console", false, true, true, Calls::kOutput, false},
      {"typed, and no console to open", true, false, false, Calls::kOutput, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    calls.input_typed = c.input_typed;
    calls.output_a_console = c.output_a_console;
    calls.has_console = c.has_console;
    {
      PromptOutput prompts(calls, Calls::kInput, Calls::kOutput);
      EXPECT_EQ(prompts.handle(), c.target);
      WriteText(calls, prompts.handle(), prompts.is_console(), question);
      EXPECT_EQ(calls.closed, std::vector<HANDLE>{}) << "closed while in use";
    }
    if (calls.IsConsole(c.target)) {
      EXPECT_EQ(calls.on_console, (std::vector<std::pair<HANDLE, std::wstring>>{{c.target, wide}}));
      EXPECT_TRUE(calls.in_files.empty()) << "the question went into the file too";
    } else {
      EXPECT_EQ(calls.in_files,
                (std::vector<std::pair<HANDLE, std::string>>{{c.target, question}}));
      EXPECT_TRUE(calls.on_console.empty());
    }
    const std::vector<HANDLE> opened =
        c.opened ? std::vector{Calls::kConsole} : std::vector<HANDLE>{};
    EXPECT_EQ(calls.opened, opened);
    EXPECT_EQ(calls.closed, opened) << "what was opened for the prompts was not closed with them";
  }
}

}  // namespace
}  // namespace quenbrastile::platform
