/*
 * Checks the figures of a delivered file against the limits of one destination and words the
 * results. checkDelivered chooses the rules, and small builders turn each into a measured text, an
 * expected text and a verdict. The builders round figures as they are displayed before comparing,
 * so that the verdict agrees with the number printed. describeOutcomes lays the results out under
 * a heading decided by allPass.
 */
#include "assembly/compliance.h"

#include <cmath>
#include <cstdio>

namespace kestrova {

namespace {

std::string number(double v, const char* unit, int decimals = 1) {
  // Silence measures as minus infinity; every other non-finite value prints the same way.
  if (!std::isfinite(v)) return std::string("-inf ") + unit;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
  return buf;
}

std::string hertz(uint32_t rate) { return std::to_string(rate) + " Hz"; }

RuleOutcome within(const char* rule, double v, double target, double tolerance, const char* unit) {
  char expected[64];
  // The target is printed without decimals, so one with a fraction would lose it in this text
  // though not in the check.
  std::snprintf(expected, sizeof expected, "%.0f %s +/- %.1f LU", target, unit, tolerance);
  // Compared at the precision shown: -16.95 shows as -17.0 and passes a
  // -16 +/- 1 rule, as a reader of the figure expects.
  const double shown = std::round(v * 10.0) / 10.0;
  // A silent file fails, having no loudness near the target. The 1e-9 keeps a value exactly on the
  // limit from failing through floating-point error.
  return {rule, number(v, unit), expected, std::isfinite(v) && std::fabs(shown - target) <= tolerance + 1e-9};
}

RuleOutcome atMost(const char* rule, double v, double ceiling, const char* unit) {
  const double shown = std::round(v * 10.0) / 10.0;
  // Minus infinity, the peak of silence, passes under any ceiling. With a ceiling of -1.0, -0.96
  // shows as -1.0 and passes, while -0.94 shows as -0.9 and fails.
  return {rule, number(v, unit), "at most " + number(ceiling, unit), !std::isfinite(v) || shown <= ceiling + 1e-9};
}

RuleOutcome between(const char* rule, double v, double low, double high, const char* unit, int decimals = 1) {
  // Rounds to the decimals shown: with two, 0.496 s becomes 0.50 and meets a minimum of 0.5, while
  // 0.494 s becomes 0.49 and fails.
  const double scale = std::pow(10.0, decimals);
  const double shown = std::round(v * scale) / scale;
  return {rule, number(v, unit, decimals), number(low, unit, decimals) + " to " + number(high, unit, decimals),
          std::isfinite(v) && shown >= low - 1e-9 && shown <= high + 1e-9};
}

RuleOutcome rateIn(uint32_t rate, std::initializer_list<uint32_t> allowed) {
  std::string expected;
  bool pass = false;
  for (uint32_t a : allowed) {
    if (!expected.empty()) expected += " or ";
    expected += hertz(a);
    // The rate must match exactly; the loop runs on after a match so that the expected text lists
    // every allowed rate.
    pass = pass || a == rate;
  }
  return {"sample rate", hertz(rate), expected, pass};
}

RuleOutcome codecIn(const std::string& codec, std::initializer_list<const char*> allowed) {
  std::string expected;
  bool pass = false;
  for (const char* a : allowed) {
    if (!expected.empty()) expected += " or ";
    expected += a;
    pass = pass || codec == a;
  }
  return {"coding", codec, expected, pass};
}

RuleOutcome bitRateAtLeast(const DeliveredFile& f, double kbps) {
  // The added half follows the rounding of the text: against 128, 127.6 shows as 128 and passes,
  // 127.4 shows as 127 and fails.
  return {"bit rate", number(f.bitrateKbps, "kbps", 0), "at least " + number(kbps, "kbps", 0),
          f.bitrateKbps + 0.5 >= kbps};
}

// Lossy files are measured as a player decodes them; the bit rate rule
// applies to them only.
bool lossy(const std::string& codec) {
  return codec == "mp3" || codec == "aac" || codec == "opus" || codec == "vorbis";
}

}  // namespace

// Names match exactly, in lower case, and `out` is left untouched when none does. The names must
// stay in step with destinationName.
bool destinationByName(const std::string& name, Destination& out) {
  if (name == "podcast")
    out = Destination::Podcast;
  else if (name == "spotify")
    out = Destination::Spotify;
  else if (name == "acx")
    out = Destination::Acx;
  else if (name == "ebu")
    out = Destination::Ebu;
  else
    return false;
  return true;
}

const char* destinationName(Destination d) {
  // Without a default case, a compiler that checks switches can point out a destination added
  // without a name.
  switch (d) {
    case Destination::Podcast:
      return "podcast";
    case Destination::Spotify:
      return "spotify";
    case Destination::Acx:
      return "acx";
    case Destination::Ebu:
      return "ebu";
  }
  return "";
}

bool rmsRangeOf(Destination d, double& low, double& high) {
  // The two limits are left as they were when there is no rule, so callers must look at the result
  // first.
  if (d != Destination::Acx) return false;
  low = -23.0;
  high = -18.0;
  return true;
}

std::vector<RuleOutcome> checkDelivered(const DeliveredFile& f, Destination destination) {
  std::vector<RuleOutcome> rules;
  const LoudnessFigures& l = f.loudness;
  switch (destination) {
    case Destination::Podcast:
      rules.push_back(codecIn(f.codec, {"mp3", "aac"}));
      // A lossless file thus fails on its coding alone, with no bit rate line. Mono needs 64 kbps,
      // anything else 128.
      if (lossy(f.codec)) rules.push_back(bitRateAtLeast(f, f.channels == 1 ? 64 : 128));
      rules.push_back(rateIn(f.rate, {44100, 48000}));
      rules.push_back(within("integrated loudness", l.integratedLufs, -16, 1.0, "LUFS"));
      rules.push_back(atMost("true peak", l.truePeakDbtp, -1.0, "dBTP"));
      break;
    case Destination::Spotify:
      rules.push_back(codecIn(f.codec, {"mp3", "aac", "pcm", "flac"}));
      if (lossy(f.codec)) rules.push_back(bitRateAtLeast(f, 128));
      rules.push_back(rateIn(f.rate, {44100, 48000}));
      rules.push_back(within("integrated loudness", l.integratedLufs, -14, 1.0, "LUFS"));
      rules.push_back(atMost("true peak", l.truePeakDbtp, -1.0, "dBTP"));
      break;
    case Destination::Acx: {
      rules.push_back(codecIn(f.codec, {"mp3"}));
      // Asked of every file here, whatever its coding, unlike the two destinations above.
      rules.push_back(bitRateAtLeast(f, 192));
      rules.push_back({"bit rate mode", f.constantBitrate ? "constant" : "variable", "constant", f.constantBitrate});
      rules.push_back(rateIn(f.rate, {44100}));
      rules.push_back(atMost("peak", f.samplePeakDbfs, -3.0, "dBFS"));
      double low = 0, high = 0;
      // The limits come from rmsRangeOf so that they are defined in one place; its result is known
      // to be true in this case.
      rmsRangeOf(destination, low, high);
      rules.push_back(between("RMS", f.rmsDbfs, low, high, "dBFS"));
      rules.push_back(atMost("noise floor", f.noiseFloorDbfs, -60.0, "dBFS"));
      rules.push_back(between("room tone at the head", f.headToneSeconds, 0.5, 1.0, "s", 2));
      rules.push_back(between("room tone at the tail", f.tailToneSeconds, 1.0, 5.0, "s", 2));
      // Compared in minutes to one decimal: 7200 s is 120.0 and passes, and so does 7202 s, which
      // rounds to the same figure.
      rules.push_back(atMost("length", f.seconds / 60.0, 120.0, "min"));
      break;
    }
    case Destination::Ebu:
      rules.push_back(within("integrated loudness", l.integratedLufs, -23, 0.5, "LUFS"));
      rules.push_back(atMost("true peak", l.truePeakDbtp, -1.0, "dBTP"));
      // For information: the range is listed but cannot make the file fail.
      rules.push_back({"loudness range", number(l.rangeLu, "LU"), "measured (no limit)", true});
      break;
  }
  return rules;
}

std::optional<Destination> destinationOfPreset(const std::string& preset) {
  // Presets are recognised by their exact names, so renaming one means changing it here too;
  // otherwise it has no destination.
  if (preset == "Podcast" || preset == "Podcast AAC") return Destination::Podcast;
  if (preset == "Livre audio") return Destination::Acx;
  if (preset == "Diffusion EBU R128") return Destination::Ebu;
  if (preset == "Streaming") return Destination::Spotify;
  return std::nullopt;
}

// The other destinations use only the loudness figures and the file's coding, rate, channels and
// bit rate. A destination given a rule on sample peak, RMS, noise floor or room tone must be added
// here.
bool needsSamples(Destination d) { return d == Destination::Acx; }

std::string describeOutcomes(const std::string& file, Destination d, const std::vector<RuleOutcome>& outcomes) {
  std::string out = file + ": " + destinationName(d) + ": " + (allPass(outcomes) ? "pass" : "FAIL") + "\n";
  for (const RuleOutcome& o : outcomes) {
    char line[256];
    // The widths are minimums: a longer name or value pushes the columns after it to the right.
    std::snprintf(line, sizeof line, "  %-4s %-22s %-16s (%s)\n", o.pass ? "pass" : "FAIL", o.rule.c_str(),
                  o.measured.c_str(), o.expected.c_str());
    out += line;
  }
  return out;
}

bool allPass(const std::vector<RuleOutcome>& outcomes) {
  // An empty list passes.
  for (const RuleOutcome& o : outcomes)
    if (!o.pass) return false;
  return true;
}

}  // namespace kestrova
