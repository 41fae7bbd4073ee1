// Shared helpers of the playback tests: WAV images and files built in
// memory (on support/wav_bytes.h), and a view of any pixel size outside any
// window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/wav_image.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "resources/dialog_templates.h"
#include "support/wav_bytes.h"

namespace kestrova::playbacktest {

using testsupport::bytes16;
using testsupport::wavBytes;

inline WavImage imageOf(const std::vector<uint8_t>& bytes) {
  WavImage img = WavImage::allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), img.data());
  return img;
}

inline WavImage image16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  return imageOf(wavBytes(channels, 16, rate, bytes16(samples)));
}

inline WavImage image8(uint16_t channels, uint32_t rate, const std::vector<uint8_t>& samples) {
  return imageOf(wavBytes(channels, 8, rate, samples));
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A view list box of wo x ho pixels (border included) placed at `at` in a
// dialog that is never opened, so its size is whatever a case needs.
class LooseView {
 public:
  LooseView(int wo, int ho, Point at = {10, 20})
      : dialog_(IDD_PREVIEW),
        view_(dialog_, *findDialogTemplate(IDD_PREVIEW)->findControl(1018),
              Rect{at.x, at.y, at.x + wo, at.y + ho}) {}

  ListBox& view() { return view_; }
  ListBox* operator->() { return &view_; }
  Surface& surface() { return view_.surface(); }
  Rgb pixel(int x, int y) { return view_.surface().pixel(x, y); }
  // A point of the view (outer coordinates) in its dialog's client
  // coordinates.
  Point dialogPoint(int x, int y) const {
    return {view_.rectInDialog().left + x, view_.rectInDialog().top + y};
  }

 private:
  CDialog dialog_;
  ListBox view_;
};

// The rows of column x that hold `colour`.
inline std::vector<int> rowsOf(Surface& s, int x, Rgb colour) {
  std::vector<int> rows;
  for (int y = 0; y < s.height(); ++y)
    if (s.pixel(x, y) == colour) rows.push_back(y);
  return rows;
}

inline int countColour(Surface& s, Rgb colour) {
  return static_cast<int>(std::count(s.pixels().begin(), s.pixels().end(), colour));
}

}  // namespace kestrova::playbacktest
