// A delivery build's check against its destination's rules as the window
// says it: the status line's summary and the lines behind it, in French.
#include <gtest/gtest.h>

#include "ui/compliance_summary.h"

namespace kestrova {
namespace {

// "−" (U+2212) and "∞" as the window writes them.
const std::string kMinus = "\xE2\x88\x92";
const std::string kInfinity = "\xE2\x88\x9E";

// The outcomes are written by hand, so only the wording is tested, not the measuring. Names,
// values and limits go in as English and come out in French.
TEST(ComplianceSummary, PassingAndFailingRulesInFrench) {
  // Each row holds the rule's name, what was measured, what is required and whether it passed.
  const std::vector<RuleOutcome> podcast = {
      {"coding", "mp3", "mp3 or aac", true},
      {"bit rate", "128 kbps", "at least 128 kbps", true},
      {"sample rate", "44100 Hz", "44100 Hz or 48000 Hz", true},
      {"integrated loudness", "-16.2 LUFS", "-16 LUFS +/- 1.0 LU", true},
      {"true peak", "-1.3 dBTP", "at most -1.0 dBTP", true},
  };
  EXPECT_EQ(complianceSummary("Podcast", podcast), "conforme Podcast (5 r\xC3\xA8gles)");
  // Some literals are cut after \xA9 because a hex escape takes in every hex digit that follows:
  // \xA9 and the b of "bit" would be read as one number. The rules are joined by line ends, with
  // none after the last.
  EXPECT_EQ(complianceDetail(podcast),
            "conforme \xE2\x80\x94 codage : mp3 (mp3 ou aac)\n"
            "conforme \xE2\x80\x94 d\xC3\xA9"
            "bit : 128 kbps (au moins 128 kbps)\n"
            "conforme \xE2\x80\x94 fr\xC3\xA9quence : 44100 Hz (44100 Hz ou 48000 Hz)\n"
            "conforme \xE2\x80\x94 sonie int\xC3\xA9gr\xC3\xA9"
            "e : " +
                kMinus + "16,2 LUFS (" + kMinus +
                "16 LUFS \xC2\xB1 1,0 LU)\n"
                "conforme \xE2\x80\x94 cr\xC3\xAAte vraie : " +
                kMinus + "1,3 dBTP (au plus " + kMinus + "1,0 dBTP)");

  // Only the failing rules are named, each with what was measured.
  const std::vector<RuleOutcome> audiobook = {
      {"bit rate mode", "variable", "constant", false},
      {"peak", "-2.0 dBFS", "at most -3.0 dBFS", false},
      {"RMS", "-20.1 dBFS", "-23.0 dBFS to -18.0 dBFS", true},
      {"noise floor", "-inf dBFS", "at most -60.0 dBFS", true},
      {"room tone at the head", "0.25 s", "0.50 s to 1.00 s", false},
  };
  EXPECT_EQ(complianceSummary("Livre audio", audiobook),
            "non conforme Livre audio : mode de d\xC3\xA9"
            "bit variable, cr\xC3\xAAte " +
                kMinus + "2,0 dBFS, silence en t\xC3\xAAte 0,25 s");
  const std::string detail = complianceDetail(audiobook);
  EXPECT_NE(detail.find("non conforme \xE2\x80\x94 silence en t\xC3\xAAte : 0,25 s (0,50 s \xC3\xA0 1,00 s)"),
            std::string::npos)
      << detail;
  // A measured -inf becomes the minus sign and ∞. This rule passed, so the detail has it although
  // the summary leaves it out.
  EXPECT_NE(detail.find("bruit de fond : " + kMinus + kInfinity + " dBFS (au plus " + kMinus + "60,0 dBFS)"),
            std::string::npos)
      << detail;

  // With no rules the summary is empty, rather than a "conforme" that counts 0 rules.
  EXPECT_EQ(complianceSummary("Podcast", {}), "");
}

}  // namespace
}  // namespace kestrova
