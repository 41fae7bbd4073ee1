// The rules a destination sets for the files it takes, checked on a file
// as it was delivered (audio/delivered_file.h). Each rule gives the measured
// value, what the destination asks and whether the file passes; the rules
// and their sources are listed in the README ("Checking a file before
// upload").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/delivered_file.h"

namespace kestrova {

enum class Destination {
  Podcast,  // Apple Podcasts and most podcast hosts
  Spotify,  // Spotify's loudness normalisation
  Acx,      // audiobook stores (ACX's submission requirements)
  Ebu,      // broadcast after EBU R 128
};

// "podcast", "spotify", "acx", "ebu"; false for any other name.
bool destinationByName(const std::string& name, Destination& out);
const char* destinationName(Destination d);

struct RuleOutcome {
  std::string rule;      // "integrated loudness"
  std::string measured;  // "-16.2 LUFS"
  std::string expected;  // "-16 LUFS +/- 1 LU"
  bool pass = false;
};

std::vector<RuleOutcome> checkDelivered(const DeliveredFile& file, Destination destination);

// The RMS a destination asks of every file, in dBFS (audiobooks: -23 to
// -18); false when it has no such rule.
bool rmsRangeOf(Destination d, double& low, double& high);

// Whether every outcome passes.
bool allPass(const std::vector<RuleOutcome>& outcomes);

// The destination a delivery preset is made for: Podcast and Podcast AAC
// for podcast hosts, Livre audio for audiobook stores, Diffusion EBU R128
// for broadcast, Streaming for Spotify; none for Origine or custom settings.
std::optional<Destination> destinationOfPreset(const std::string& preset);

// Whether a destination's rules need the file's samples read back (peaks,
// RMS, noise floor, room tone), beyond the figures a build measures.
bool needsSamples(Destination d);

// The English lines `kestrova-cli check` prints for a file: a heading
// ("FILE: podcast: pass") and one line per rule.
std::string describeOutcomes(const std::string& file, Destination d, const std::vector<RuleOutcome>& outcomes);

}  // namespace kestrova
