// A delivery build's check against its destination's rules, in French for
// the window: one summary for the status line ("conforme Podcast
// (5 règles)", or the failing rules with their measured values) and the
// full lines, one per rule, for the status line's detail.
#pragma once

#include <string>
#include <vector>

#include "assembly/compliance.h"

namespace kestrova {

// "conforme Podcast (5 règles)", or "non conforme Livre audio : RMS
// −25,1 dBFS, crête −2,0 dBFS" naming each failing rule; `destination` is
// the name the user knows the rules by (the preset's). Empty without rules.
std::string complianceSummary(const std::string& destination, const std::vector<RuleOutcome>& rules);

// One line per rule: "conforme — sonie intégrée : −16,0 LUFS (−16 LUFS ±
// 1,0 LU)", lines separated by "\n".
std::string complianceDetail(const std::vector<RuleOutcome>& rules);

// A rule's name or a text of its figures in French: the words of the
// report translated, decimal points made commas and minus signs true
// minus signs ("-16.2 LUFS" -> "−16,2 LUFS", "-inf dBFS" -> "−∞ dBFS").
std::string frenchRuleText(const std::string& english);

}  // namespace kestrova
