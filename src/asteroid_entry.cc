#include "asteroid_entry.h"

#include "platform/number_text.h"

namespace quenbrastile {

using platform::JoinTexts;
using platform::RealText;
using platform::WholeNumberText;

void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& channel,
                        platform::RandomSource& random) {
  channel.LineOutput(
      JoinTexts("\"ring-asteroid", WholeNumberText(settings.EntryIndex).View()).View(),
      "\" \"Sol/Venus\"");
  channel.LineOutput("{");
  channel.LineOutput("");
  channel.LineOutput("          Texture \"asteroid.jpg\"");
  channel.LineOutput("          Mesh \"asteroid.cms\"");

  const double radius = random.UnitRandomReal() * 20 + 5;
  channel.LineOutput("          Radius", RealText(radius).View());

  channel.LineOutput("");
  channel.LineOutput("          EllipticalOrbit");
  channel.LineOutput("          {");
  channel.LineOutput("          Period          735");

  const double orbit_size =
      random.UnitRandomReal() * static_cast<double>(settings.SemiMajorAxisRange) +
      static_cast<double>(settings.SemiMajorAxisMinimum);
  channel.LineOutput("          SemiMajorAxis  ", RealText(orbit_size).View());

  channel.LineOutput("          Eccentricity    0.0");
  channel.LineOutput("          Inclination     148");

  const double mean_anomaly = random.UnitRandomReal() * 360;
  channel.LineOutput("          MeanAnomaly    ", RealText(mean_anomaly).View());

  channel.LineOutput("          }");
  channel.LineOutput("");

  const double rotation_period = random.UnitRandomReal() * 20 + 10;
  channel.LineOutput("          RotationPeriod ", RealText(rotation_period).View());

  channel.LineOutput("          Albedo 0.1");
  channel.LineOutput("}");
  channel.LineOutput("");
}

}  // namespace quenbrastile
