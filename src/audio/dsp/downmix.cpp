#include "audio/dsp/downmix.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr double kMinus3Db = 0.70710678118654752440;

// The share of each input channel in the left and the right output.
struct Fold {
  double left[kMaxClipChannels];
  double right[kMaxClipChannels];
};

// The ITU-R BS.775 coefficients, before they are scaled.
Fold ituFold(unsigned channels) {
  Fold f{};
  const double h = kMinus3Db;
  // Front left and right first in every layout.
  f.left[0] = 1.0;
  f.right[1] = 1.0;
  switch (channels) {
    case 3:  // L R C
      f.left[2] = f.right[2] = h;
      break;
    case 4:  // L R Ls Rs
      f.left[2] = h;
      f.right[3] = h;
      break;
    case 5:  // L R C Ls Rs
      f.left[2] = f.right[2] = h;
      f.left[3] = h;
      f.right[4] = h;
      break;
    case 6:  // L R C LFE Ls Rs
      f.left[2] = f.right[2] = h;
      f.left[4] = h;
      f.right[5] = h;
      break;
    case 7:  // L R C LFE Cs Ls Rs
      f.left[2] = f.right[2] = h;
      f.left[4] = f.right[4] = h * h;  // the back centre: half to each surround, folded with it
      f.left[5] = h;
      f.right[6] = h;
      break;
    case 8:  // L R C LFE Lb Rb Ls Rs
      f.left[2] = f.right[2] = h;
      f.left[4] = f.left[6] = h;
      f.right[5] = f.right[7] = h;
      break;
    default:
      break;
  }
  return f;
}

// The coefficients scaled by the largest side's sum.
Fold foldOf(unsigned channels) {
  Fold f = ituFold(channels);
  double most = 0.0, left = 0.0, right = 0.0;
  for (unsigned c = 0; c < kMaxClipChannels; ++c) {
    left += f.left[c];
    right += f.right[c];
  }
  most = std::max(left, right);
  if (most > 0.0)
    for (unsigned c = 0; c < kMaxClipChannels; ++c) {
      f.left[c] /= most;
      f.right[c] /= most;
    }
  return f;
}

}  // namespace

double foldCoefficient(unsigned inChannels, unsigned channel, unsigned side) {
  if (inChannels < 3 || inChannels > kMaxClipChannels || channel >= inChannels) return 0.0;
  const Fold f = foldOf(inChannels);
  return side == 0 ? f.left[channel] : f.right[channel];
}

void downmixTo16Stereo(const uint8_t* in, unsigned inChannels, std::size_t n, uint8_t* out) {
  const Fold f = foldOf(inChannels);
  float left[kMaxClipChannels], right[kMaxClipChannels];
  for (unsigned c = 0; c < kMaxClipChannels; ++c) {
    left[c] = static_cast<float>(f.left[c]);
    right[c] = static_cast<float>(f.right[c]);
  }
  const auto to16 = [](float v) {
    const long r = std::lrint(v);
    return static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
  };
  for (std::size_t t = 0; t < n; ++t) {
    const uint8_t* x = in + t * inChannels * 2;
    float l = 0.0f, r = 0.0f;
    for (unsigned c = 0; c < inChannels; ++c) {
      const float v = static_cast<float>(static_cast<int16_t>(x[2 * c] | (x[2 * c + 1] << 8)));
      l += left[c] * v;
      r += right[c] * v;
    }
    const int16_t a = to16(l), b = to16(r);
    out[4 * t] = static_cast<uint8_t>(a);
    out[4 * t + 1] = static_cast<uint8_t>(static_cast<uint16_t>(a) >> 8);
    out[4 * t + 2] = static_cast<uint8_t>(b);
    out[4 * t + 3] = static_cast<uint8_t>(static_cast<uint16_t>(b) >> 8);
  }
}

void downmixFrames(const float* in, unsigned inChannels, std::size_t n, float* out, unsigned outChannels) {
  if (inChannels == outChannels) {
    std::copy(in, in + n * inChannels, out);
    return;
  }
  if (inChannels == 1) {  // outChannels 2
    for (std::size_t t = 0; t < n; ++t) out[2 * t] = out[2 * t + 1] = in[t];
    return;
  }
  if (inChannels == 2) {  // outChannels 1
    for (std::size_t t = 0; t < n; ++t) out[t] = 0.5f * (in[2 * t] + in[2 * t + 1]);
    return;
  }
  const Fold d = foldOf(inChannels);
  float left[kMaxClipChannels], right[kMaxClipChannels];
  for (unsigned c = 0; c < kMaxClipChannels; ++c) {
    left[c] = static_cast<float>(d.left[c]);
    right[c] = static_cast<float>(d.right[c]);
  }
  for (std::size_t t = 0; t < n; ++t) {
    const float* x = in + t * inChannels;
    float l = 0.0f, r = 0.0f;
    for (unsigned c = 0; c < inChannels; ++c) {
      l += left[c] * x[c];
      r += right[c] * x[c];
    }
    if (outChannels == 2) {
      out[2 * t] = l;
      out[2 * t + 1] = r;
    } else {
      out[t] = 0.5f * (l + r);
    }
  }
}

}  // namespace kestrova
