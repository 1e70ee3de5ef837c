#include "asteroid_entry.h"

#include "platform/number_text.h"

namespace quenbrastile {

using platform::RealNumber;
using platform::WholeNumber;

// Twenty lines: the fixed ones under 40 characters, the five with a number
// under 40 besides it.
constexpr std::size_t kMostEntryBytes = 20 * 40 + 5 * platform::kLongestNumberText;

// What every entry takes whatever is drawn: the fixed texts of its 20
// lines with their line ends, then, for each of the five numbers, the
// sign's place (a blank, or '-') and the fewest digits it can have: one
// for the index's first, the radius (5 to 25), the orbit size and the mean
// anomaly; two for the rotation period (10 to 30). The index's other
// digits come on top, by its length.
constexpr std::uint64_t kFixedEntryBytes = 355;
constexpr std::uint64_t kSignPlaces = 5;
constexpr std::uint64_t kFewestDigits = 1 + 1 + 1 + 1 + 2;

std::uint64_t SmallestCatalogueSize(std::int32_t count) {
  if (count <= 0) return 0;
  const auto entries = static_cast<std::uint64_t>(count);
  std::uint64_t size = entries * (kFixedEntryBytes + kSignPlaces + kFewestDigits);
  // Each index from 10 on has a digit more than one below it, from 100 on another...
  for (std::uint64_t from = 10; from <= entries; from *= 10) size += entries - from + 1;
  return size;
}

void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& channel,
                        platform::RandomSource& random) {
  platform::ReservedLines lines = channel.Reserve(kMostEntryBytes);
  lines.WriteNumberLine("\"ring-asteroid", WholeNumber{settings.EntryIndex}, "\" \"Sol/Venus\"");
  lines.WriteLine("{");
  lines.WriteLine("");
  lines.WriteLine("          Texture \"asteroid.jpg\"");
  lines.WriteLine("          Mesh \"asteroid.cms\"");

  const double radius = random.UnitRandomReal() * 20 + 5;
  lines.WriteNumberLine("          Radius", RealNumber{radius});

  lines.WriteLine("");
  lines.WriteLine("          EllipticalOrbit");
  lines.WriteLine("          {");
  lines.WriteLine("          Period          735");

  const double orbit_size =
      random.UnitRandomReal() * static_cast<double>(settings.SemiMajorAxisRange) +
      static_cast<double>(settings.SemiMajorAxisMinimum);
  lines.WriteNumberLine("          SemiMajorAxis  ", RealNumber{orbit_size});

  lines.WriteLine("          Eccentricity    0.0");
  lines.WriteLine("          Inclination     148");

  const double mean_anomaly = random.UnitRandomReal() * 360;
  lines.WriteNumberLine("          MeanAnomaly    ", RealNumber{mean_anomaly});

  lines.WriteLine("          }");
  lines.WriteLine("");

  const double rotation_period = random.UnitRandomReal() * 20 + 10;
  lines.WriteNumberLine("          RotationPeriod ", RealNumber{rotation_period});

  lines.WriteLine("          Albedo 0.1");
  lines.WriteLine("}");
  lines.WriteLine("");
}

}  // namespace quenbrastile
