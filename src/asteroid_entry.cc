#include "asteroid_entry.h"

#include "platform/number_text.h"

namespace quenbrastile {

using platform::JoinTexts;
using platform::RealText;
using platform::WholeNumberText;

void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& channel,
                        platform::RandomSource& random) {
  const auto line = [&channel](std::string_view text) { channel.LineOutput(text); };

  line(JoinTexts(JoinTexts("\"ring-asteroid", WholeNumberText(settings.EntryIndex).View()).View(),
                 "\" \"Sol/Venus\"")
           .View());
  line("{");
  line("");
  line("          Texture \"asteroid.jpg\"");
  line("          Mesh \"asteroid.cms\"");

  const double radius = random.UnitRandomReal() * 20 + 5;
  line(JoinTexts("          Radius", RealText(radius).View()).View());

  line("");
  line("          EllipticalOrbit");
  line("          {");
  line("          Period          735");

  const double orbit_size =
      random.UnitRandomReal() * static_cast<double>(settings.SemiMajorAxisRange) +
      static_cast<double>(settings.SemiMajorAxisMinimum);
  line(JoinTexts("          SemiMajorAxis  ", RealText(orbit_size).View()).View());

  line("          Eccentricity    0.0");
  line("          Inclination     148");

  const double mean_anomaly = random.UnitRandomReal() * 360;
  line(JoinTexts("          MeanAnomaly    ", RealText(mean_anomaly).View()).View());

  line("          }");
  line("");

  const double rotation_period = random.UnitRandomReal() * 20 + 10;
  line(JoinTexts("          RotationPeriod ", RealText(rotation_period).View()).View());

  line("          Albedo 0.1");
  line("}");
  line("");
}

}  // namespace quenbrastile
