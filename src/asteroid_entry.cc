#include "asteroid_entry.h"

#include "platform/number_text.h"

namespace quenbrastile {

using platform::RealNumber;
using platform::WholeNumber;

// Twenty lines: the fixed ones under 40 characters, the five with a number
// under 40 besides it.
constexpr std::size_t kMostEntryBytes = 20 * 40 + 5 * platform::kLongestNumberText;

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
