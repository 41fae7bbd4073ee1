#include "ui/compliance_summary.h"

#include <utility>

#include "resources/strings.h"

namespace kestrova {

namespace {

// The report's English words and their French, longest phrases first
// where one holds another ("bit rate mode" before "bit rate").
std::vector<std::pair<std::string, std::string>> reportWords() {
  std::vector<std::pair<std::string, std::string>> words;
  for (int i = 0;; ++i) {
    const std::string pair = stringPart(IDS_COMPLIANCE_WORDS, i);
    if (pair.empty()) break;
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    words.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return words;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal points between digits become commas; a minus before a digit or
// "inf" a true minus; "inf" the infinity sign.
std::string frenchNumbers(const std::string& text) {
  static const std::string kMinus = "\xE2\x88\x92";
  static const std::string kInfinity = "\xE2\x88\x9E";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool next = i + 1 < text.size();
    if (c == '.' && i > 0 && isDigit(text[i - 1]) && next && isDigit(text[i + 1])) {
      out += ',';
    } else if (c == '-' && next && (isDigit(text[i + 1]) || text.compare(i + 1, 3, "inf") == 0)) {
      out += kMinus;
    } else if (text.compare(i, 3, "inf") == 0 && (i == 0 || text[i - 1] == '-' || text[i - 1] == ' ') &&
               (i + 3 == text.size() || text[i + 3] == ' ')) {
      out += kInfinity;
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string frenchRuleText(const std::string& english) {
  std::string text = english;
  const auto words = reportWords();
  // A whole text that is a word of the report (a rule's name) is that
  // word; otherwise each phrase is replaced where it stands, once, left to
  // right, so that no French word is translated again.
  for (const auto& [en, fr] : words)
    if (text == en) return fr;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const auto& [en, fr] : words) {
      if (en.size() > 1 && text.compare(at, en.size(), en) == 0) {
        out += fr;
        at += en.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return frenchNumbers(out);
}

std::string complianceSummary(const std::string& destination, const std::vector<RuleOutcome>& rules) {
  if (rules.empty()) return {};
  std::string failing;
  for (const RuleOutcome& r : rules) {
    if (r.pass) continue;
    if (!failing.empty()) failing += ", ";
    failing += frenchRuleText(r.rule) + " " + frenchRuleText(r.measured);
  }
  if (failing.empty()) return formatString(IDS_COMPLIANCE_PASS, {destination, std::to_string(rules.size())});
  return formatString(IDS_COMPLIANCE_FAIL, {destination, failing});
}

std::string complianceDetail(const std::vector<RuleOutcome>& rules) {
  std::string out;
  for (const RuleOutcome& r : rules) {
    if (!out.empty()) out += "\n";
    out += frenchRuleText(r.pass ? "pass" : "FAIL") + " \xE2\x80\x94 " + frenchRuleText(r.rule) + " : " +
           frenchRuleText(r.measured) + " (" + frenchRuleText(r.expected) + ")";
  }
  return out;
}

}  // namespace kestrova
