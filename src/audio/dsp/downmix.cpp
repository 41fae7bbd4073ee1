#include "audio/dsp/downmix.h"

#include <algorithm>

namespace kestrova {

namespace {

constexpr float kMinus3Db = 0.70710678f;

// The share of each input channel in the left and the right output.
struct Fold {
  float left[kMaxClipChannels];
  float right[kMaxClipChannels];
};

Fold foldOf(unsigned channels) {
  Fold f{};
  const float h = kMinus3Db;
  // Front left and right first in every layout.
  f.left[0] = 1.0f;
  f.right[1] = 1.0f;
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

}  // namespace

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
  const Fold f = foldOf(inChannels);
  for (std::size_t t = 0; t < n; ++t) {
    const float* x = in + t * inChannels;
    float l = 0.0f, r = 0.0f;
    for (unsigned c = 0; c < inChannels; ++c) {
      l += f.left[c] * x[c];
      r += f.right[c] * x[c];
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
