#include "playback/wave_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio.h"
#include "audio/byteio.h"
#include "platform/dialog.h"
#include "platform/services.h"
#include "platform/surface.h"
#include "project/list_entry.h"

namespace kestrova {

namespace {

// The sample bytes an image really holds: its data size, bounded by its
// block, so a header that claims more is never read past the block.
uint64_t heldDataBytes(const WavImage& image) {
  if (image.empty() || image.blockSize() < kWavHeaderSize) return 0;
  return std::min<uint64_t>(image.dataSize(), image.blockSize() - kWavHeaderSize);
}

void freeImages(WaveView& v) {
  v.m_pSeekImage.reset();
  v.m_pImage.reset();
}

// The smallest and largest first-channel value of one column's frames, as
// unsigned values (16-bit samples offset by 32 768). The loops have no bound
// or width test inside, so they run at memory speed.
struct ColumnRange {
  uint32_t smallest;
  uint32_t largest;
};

ColumnRange columnRange8(const uint8_t* p, uint64_t frames, uint64_t stride) {
  uint8_t lo = 255;
  uint8_t hi = 0;
  if (stride == 1) {
    for (uint64_t k = 0; k < frames; ++k) {
      lo = std::min(lo, p[k]);
      hi = std::max(hi, p[k]);
    }
  } else {
    for (uint64_t k = 0; k < frames; ++k) {
      lo = std::min(lo, p[k * stride]);
      hi = std::max(hi, p[k * stride]);
    }
  }
  return {lo, hi};
}

// Stride is the frame size in bytes (a compile-time 2 for mono, so the
// common case becomes a vector loop). The bytes are little-endian whatever
// the machine.
template <uint64_t FixedStride>
ColumnRange scanColumn16(const uint8_t* p, uint64_t frames, uint64_t stride) {
  if constexpr (FixedStride != 0) stride = FixedStride;
  int16_t lo = std::numeric_limits<int16_t>::max();
  int16_t hi = std::numeric_limits<int16_t>::min();
  for (uint64_t k = 0; k < frames; ++k) {
    const uint8_t* q = p + k * stride;
    const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(q[0] | (q[1] << 8)));
    lo = value < lo ? value : lo;
    hi = value > hi ? value : hi;
  }
  return {static_cast<uint32_t>(lo + 32768), static_cast<uint32_t>(hi + 32768)};
}

ColumnRange columnRange16(const uint8_t* p, uint64_t frames, uint64_t stride) {
  if (stride == 2) return scanColumn16<2>(p, frames, stride);
  if (stride == 4) return scanColumn16<4>(p, frames, stride);
  return scanColumn16<0>(p, frames, stride);
}

}  // namespace

void resetWaveView(WaveView& v) {
  if (!v.m_pImage.empty() || !v.m_pSeekImage.empty()) {
    stopSound();
    freeImages(v);
  }
  v = WaveView{};
}

Control* waveViewOf(const CDialog& dlg) { return dlg.GetDlgItem(kWaveViewId); }

std::string clipNameOfEntry(const std::string& entry) { return parseListEntry(entry).name; }

// ---------------------------------------------------------------- playback

bool startSound(WaveView& v) {
  if (v.m_pImage.empty()) return false;
  if (!playSound(v.m_pImage.data(), v.m_pImage.blockSize())) return false;
  v.m_dwStartTime = timeGetTime();
  v.m_xLine = -1;
  v.m_bNewSound = 1;
  return true;
}

bool loadAndStartSound(WaveView& v, const std::string& folder, const std::string& name) {
  // The play handlers stop first; an image still held here is stopped
  // before it is replaced all the same.
  if (!v.m_pImage.empty() || !v.m_pSeekImage.empty()) {
    stopSound();
    freeImages(v);
  }
  WaitCursor wait;
  WavImage image;
  if (loadClip(folder, name, image, kModeAsStored) < 0 || image.empty() ||
      image.blockSize() < kWavHeaderSize) {
    return false;
  }
  v.m_pImage = std::move(image);
  startSound(v);
  return true;
}

bool playClip(WaveView& v, Control* view, const std::string& folder, const std::string& name) {
  StopPlayback(v, view);
  return loadAndStartSound(v, folder, name);
}

bool playListSelection(WaveView& v, Control* view, const ListBox* list,
                       const std::string& folder) {
  if (!list) return false;
  const int sel = list->GetCurSel();
  if (sel < 0 || sel >= list->GetCount()) return false;
  const std::string name = clipNameOfEntry(list->GetText(sel));
  return playClip(v, view, folder, name);
}

int PlayFromFrame(WaveView& v, int frame) {
  stopSound();
  v.m_pSeekImage.reset();
  if (v.m_pImage.empty() || frame < 0) return 0;
  const int64_t remaining = static_cast<int64_t>(v.m_nFrames) - frame;
  if (remaining <= 1) return 0;
  const uint64_t frameBytes = static_cast<uint64_t>(v.m_nChannels) * v.m_nBytesPerSample;
  if (frameBytes == 0) return 0;
  const uint64_t n = frameBytes * static_cast<uint64_t>(remaining);
  const uint64_t from = kWavHeaderSize + frameBytes * static_cast<uint64_t>(frame);
  // The sizes must fit their 32-bit fields and the bytes must lie in the
  // loaded block.
  if (n > std::numeric_limits<uint32_t>::max() - 36u || from + n > v.m_pImage.blockSize()) {
    return 0;
  }
  WavImage tail = WavImage::allocate(kWavHeaderSize + n + 1);
  if (tail.empty()) return 0;
  uint8_t* out = tail.data();
  std::memcpy(out, v.m_pImage.data(), kWavHeaderSize);
  putU32(out + 4, static_cast<uint32_t>(36 + n));
  putU32(out + 40, static_cast<uint32_t>(n));
  std::memcpy(out + kWavHeaderSize, v.m_pImage.data() + from, n);
  out[kWavHeaderSize + n] = 0;
  v.m_pSeekImage = std::move(tail);
  playSound(v.m_pSeekImage.data(), v.m_pSeekImage.blockSize());
  return 1;
}

void StopPlayback(WaveView& v, Control* view) {
  stopSound();
  freeImages(v);
  v.m_bNewSound = 0;
  v.m_bRepainted = 0;
  if (v.m_bTracking) {
    v.m_bTracking = 0;
    if (v.m_xLine >= 0) {
      strokeLine(view, v.m_xLine);
      v.m_xLine = -1;
    }
  }
}

void releaseSound(WaveView& v) {
  stopSound();
  freeImages(v);
}

// ---------------------------------------------------------------- the view

void DrawWaveform(WaveView& v, Control* view) {
  if (!view || v.m_pImage.empty() || v.m_pImage.blockSize() < kWavHeaderSize) return;
  WindowDC dc = view->GetWindowDC();
  const Rect client = view->GetClientRect();
  const int w = client.Width();
  const int h = client.Height();
  const Pen oldPen = dc.SelectPen(kBlackPen);
  const RasterOp oldRop = dc.SetROP2(R2_COPYPEN);

  const WavImage& image = v.m_pImage;
  const uint32_t rate = image.sampleRate();
  v.m_nRate = static_cast<int32_t>(std::min<uint32_t>(rate, std::numeric_limits<int32_t>::max()));
  v.m_nChannels = image.channels();
  v.m_nBytesPerSample = static_cast<uint16_t>(image.bitsPerSample() / 8);
  const uint64_t frameBytes = static_cast<uint64_t>(v.m_nChannels) * v.m_nBytesPerSample;
  const uint64_t frames = frameBytes ? heldDataBytes(image) / frameBytes : 0;
  v.m_nFrames = static_cast<int32_t>(
      std::min<uint64_t>(frames, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
  double length = v.m_nRate > 0 ? std::trunc(static_cast<double>(v.m_nFrames) * 100.0 / v.m_nRate)
                                : 0.0;
  v.m_nLength = static_cast<uint32_t>(
      std::min(length, static_cast<double>(std::numeric_limits<uint32_t>::max())));

  dc.FillRect({0, 0, w + 4, h + 4}, kWhite);

  const uint8_t* data = image.data() + kWavHeaderSize;
  const uint64_t frameCount = static_cast<uint64_t>(v.m_nFrames);
  const bool oneByte = v.m_nBytesPerSample == 1;
  const uint32_t scale = oneByte ? 255u : 65535u;
  uint64_t first = 0;
  int64_t prev = 0;
  for (int i = 0; i < w && first < frameCount; ++i) {
    const int64_t cum = static_cast<int64_t>(
        std::trunc(static_cast<double>(i + 1) * v.m_nFrames / w + 0.5));
    const int64_t n = cum - prev;
    prev = cum;
    if (n <= 0) break;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), frameCount - first);
    const ColumnRange r =
        oneByte ? columnRange8(data + first * frameBytes, count, frameBytes)
                : columnRange16(data + first * frameBytes, count, frameBytes);
    first += count;
    const int y1 = static_cast<int>(static_cast<uint64_t>(r.smallest) * static_cast<uint64_t>(h) / scale);
    const int y2 = static_cast<int>(static_cast<uint64_t>(r.largest) * static_cast<uint64_t>(h) / scale);
    dc.MoveTo(i, y1);
    dc.LineTo(i, y2 + 1);
  }

  dc.SetROP2(oldRop);
  dc.SelectPen(oldPen);
}

void strokeLine(Control* view, int x) {
  if (!view) return;
  const int ho = view->GetWindowRect().Height();
  WindowDC dc = view->GetWindowDC();
  const Pen oldPen = dc.SelectPen(Pen{kLineColour});
  const RasterOp oldRop = dc.SetROP2(R2_XORPEN);
  dc.MoveTo(x, 0);
  dc.LineTo(x, ho);
  dc.SetROP2(oldRop);
  dc.SelectPen(oldPen);
}

void waveTimerTick(WaveView& v, Control* view) {
  if (v.m_bInTimer) return;
  v.m_bInTimer = 1;
  if (v.m_bNewSound) {
    v.m_bNewSound = 0;
    DrawWaveform(v, view);
    v.m_bTracking = 1;
    v.m_xLine = -1;
  }
  if (v.m_bRepainted) {
    v.m_bRepainted = 0;
    DrawWaveform(v, view);
    v.m_xLine = -1;
  }
  if (v.m_bTracking && view) {
    // Hundredths of a second since the first frame; the clock may wrap.
    const uint32_t t = (timeGetTime() - v.m_dwStartTime) / 10u;
    const int wo = view->GetWindowRect().Width();
    if (v.m_nLength == 0) {
      // A sound shorter than a hundredth of a second has no position to
      // show: no line.
      if (v.m_xLine >= 0) strokeLine(view, v.m_xLine);
      v.m_xLine = -1;
    } else {
      // The product in 64 bits: kept to 32 it would wrap some hours after
      // the end and bring the line back over a finished sound.
      const uint64_t x = static_cast<uint64_t>(static_cast<uint32_t>(std::max(wo, 0))) * t /
                         v.m_nLength;
      if (static_cast<int64_t>(x) != v.m_xLine) {
        if (v.m_xLine >= 0) strokeLine(view, v.m_xLine);
        if (x > static_cast<uint64_t>(std::max(wo, 0))) {
          v.m_xLine = -1;  // the sound has passed the end of the view
        } else {
          v.m_xLine = static_cast<int32_t>(x);
          strokeLine(view, v.m_xLine);
        }
      }
    }
  }
  v.m_bInTimer = 0;
}

void waveClick(WaveView& v, Control* view, Point point) {
  if (!v.m_bTracking || !view) return;
  const Point screen = view->GetParent().ClientToScreen(point);
  const Rect rect = view->GetWindowRect();
  const int x = screen.x - rect.left;
  const int y = screen.y - rect.top;
  const int wo = rect.Width();
  const int ho = rect.Height();
  if (x < 0 || y < 0 || x > wo || y > ho || wo <= 0) return;
  const int frame =
      static_cast<int>(std::trunc(static_cast<double>(v.m_nFrames) * x / wo));
  if (PlayFromFrame(v, frame) != 1) return;  // stopped; the line goes on on the old clock
  if (v.m_xLine >= 0) strokeLine(view, v.m_xLine);
  if (v.m_nLength == 0) {
    v.m_xLine = -1;  // no line for a sound without a length
  } else {
    v.m_xLine = x;
    strokeLine(view, x);
  }
  const double played =
      v.m_nRate > 0 ? std::trunc(static_cast<double>(frame) * 1000.0 / v.m_nRate) : 0.0;
  v.m_dwStartTime = timeGetTime() - static_cast<uint32_t>(static_cast<uint64_t>(played));
}

void wavePainted(WaveView& v) {
  if (v.m_bTracking) v.m_bRepainted = 1;
}

}  // namespace kestrova
