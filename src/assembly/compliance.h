// The rules a destination sets for the files it takes, checked on a file
// as it was delivered (audio/delivered_file.h). Each rule gives the measured
// value, what the destination asks and whether the file passes; the rules
// and their sources are listed in the README ("Checking a file before
// upload").
#pragma once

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

// Whether every outcome passes.
bool allPass(const std::vector<RuleOutcome>& outcomes);

}  // namespace kestrova
