#pragma once

// Stand-ins for the console, the disk and the random generator, so that a
// whole run can be driven and inspected in memory.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/progress.h"
#include "platform/unit_random.h"

namespace quenbrastile::testing {

// Hands out the given values in order, then starts over; counts the draws.
class ScriptedRandom final : public platform::RandomSource {
 public:
  explicit ScriptedRandom(std::vector<double> values) : values_(std::move(values)) {}
  double UnitRandomReal() override { return values_[draws_++ % values_.size()]; }
  std::size_t draws() const { return draws_; }

 private:
  std::vector<double> values_;
  std::size_t draws_ = 0;
};

// What the fakes saw happen, in order, e.g. "open window 1 at 0,0 size 80x24".
using EventLog = std::vector<std::string>;

class MemoryFileSystem final : public platform::FileSystem {
 public:
  explicit MemoryFileSystem(EventLog& events) : events_(events) {}

  std::map<std::string, std::string> files;
  // Set, the reason every write fails with, as a full disk's would.
  std::optional<std::string> write_failure;

  // Set, what the disk can still take.
  std::optional<std::uint64_t> free_space;

  std::optional<std::uint64_t> FreeSpace(std::string_view) override { return free_space; }

  // The folder the names stand in, as the system would name it in full.
  std::string folder = "/home/ada/.celestia/extras";
  std::string FullPathOf(std::string_view name) override {
    return folder + "/" + std::string(name);
  }
  std::unique_ptr<platform::ReplacementFile> CreateReplacement(std::string_view name) override {
    events_.push_back("create " + std::string(name));
    return std::make_unique<File>(*this, std::string(name));
  }

 private:
  class File final : public platform::ReplacementFile {
   public:
    File(MemoryFileSystem& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void Write(std::string_view bytes) override {
      if (owner_.write_failure) platform::Fail("cannot write " + name_, *owner_.write_failure);
      content_ += bytes;
    }
    void Commit() override {
      owner_.files[name_] = std::move(content_);
      owner_.events_.push_back("commit " + name_);
    }

   private:
    MemoryFileSystem& owner_;
    std::string name_;
    std::string content_;
  };

  EventLog& events_;
};

// Answers the prompts with the given lines, then reports the end of input.
class ScriptedConsole final : public platform::Console {
 public:
  ScriptedConsole(EventLog& events, std::vector<std::string> lines)
      : events_(events), lines_(std::move(lines)) {}

  std::string shown;  // everything shown, prompts and explanations alike
  bool typed = true;  // false: the answers are piped

  std::int32_t WindowWidth() override { return 132; }
  std::int32_t WindowHeight() override { return 43; }
  void OpenWindow(const platform::WindowPlacement& p) override {
    events_.push_back("open window " + std::to_string(p.number) + " at " + std::to_string(p.left) +
                      "," + std::to_string(p.top) + " size " + std::to_string(p.width) + "x" +
                      std::to_string(p.height));
  }
  void CloseWindow(int number) override {
    events_.push_back("close window " + std::to_string(number));
  }
  void Show(std::string_view text) override {
    events_.push_back("show " + std::string(text));
    shown += text;
  }
  std::optional<platform::TypedLine> ReadLine() override {
    if (next_ == lines_.size()) return std::nullopt;
    events_.push_back("answer " + lines_[next_]);
    ++next_;
    return platform::TypedLine{lines_[next_ - 1], false, next_};
  }
  bool AnswersAreTyped() const override { return typed; }

 private:
  EventLog& events_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Logs what the run tells of its writing: "progress of 10000", "progress
// 4096", "progress end".
class RecordingProgress final : public platform::Progress {
 public:
  explicit RecordingProgress(EventLog& events) : events_(events) {}
  void Begin(std::int64_t count) override {
    events_.push_back("progress of " + std::to_string(count));
  }
  void Written(std::int64_t written) override {
    events_.push_back("progress " + std::to_string(written));
  }
  void End() override { events_.push_back("progress end"); }

 private:
  EventLog& events_;
};

}  // namespace quenbrastile::testing
