#pragma once

// How a failed check shows a line as read, in every test that compares
// lines: one printer, so that no two tests print it two ways.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/line_reader.h"

namespace quenbrastile::platform {

inline void PrintTo(const TypedLine& line, std::ostream* out) {
  *out << ::testing::PrintToString(line.text);
  if (line.cut) *out << " (cut)";
  if (line.number != 0) *out << " as line " << line.number;
}

}  // namespace quenbrastile::platform
