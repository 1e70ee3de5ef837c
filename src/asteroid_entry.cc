#include "asteroid_entry.h"

#include "platform/number_text.h"

namespace quenbrastile {

using platform::RealNumber;
using platform::WholeNumber;

// Twenty lines: the fixed ones under 40 characters, the five with a number
// under 40 besides it.
constexpr std::size_t kMostEntryBytes = 20 * 40 + 5 * platform::Text::kCapacity;

void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& catalogue,
                        platform::RandomSource& random) {
  platform::ReservedLines channel = catalogue.Reserve(kMostEntryBytes);
  channel.NumberLineOutput("\"ring-asteroid", WholeNumber{settings.EntryIndex}, "\" \"Sol/Venus\"");
  channel.LineOutput("{");
  channel.LineOutput("");
  channel.LineOutput("          Texture \"asteroid.jpg\"");
  channel.LineOutput("          Mesh \"asteroid.cms\"");

  const double radius = random.UnitRandomReal() * 20 + 5;
  channel.NumberLineOutput("          Radius", RealNumber{radius});

  channel.LineOutput("");
  channel.LineOutput("          EllipticalOrbit");
  channel.LineOutput("          {");
  channel.LineOutput("          Period          735");

  const double orbit_size =
      random.UnitRandomReal() * static_cast<double>(settings.SemiMajorAxisRange) +
      static_cast<double>(settings.SemiMajorAxisMinimum);
  channel.NumberLineOutput("          SemiMajorAxis  ", RealNumber{orbit_size});

  channel.LineOutput("          Eccentricity    0.0");
  channel.LineOutput("          Inclination     148");

  const double mean_anomaly = random.UnitRandomReal() * 360;
  channel.NumberLineOutput("          MeanAnomaly    ", RealNumber{mean_anomaly});

  channel.LineOutput("          }");
  channel.LineOutput("");

  const double rotation_period = random.UnitRandomReal() * 20 + 10;
  channel.NumberLineOutput("          RotationPeriod ", RealNumber{rotation_period});

  channel.LineOutput("          Albedo 0.1");
  channel.LineOutput("}");
  channel.LineOutput("");
}

}  // namespace quenbrastile
