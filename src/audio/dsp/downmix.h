// Channels of a clip brought to a mono or stereo output.
//
// Stereo to mono is the mean of the two channels; mono to stereo puts the
// channel on both sides. A clip of more channels (3 to 8, in the WAV and
// FLAC order of their count: 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs, 6 = 5.1
// L R C LFE Ls Rs, 7 = 6.1 L R C LFE Cs Ls Rs, 8 = 7.1 L R C LFE Lb Rb Ls
// Rs) is folded down to stereo with the ITU-R BS.775 coefficients: each
// side takes its own front channel, the centre and its surround channels
// at -3 dB (a back centre at -3 dB on both), the LFE not at all; a mono
// output is the mean of that stereo. Nothing is normalised: the
// coefficients keep the balance of the mix, and what goes beyond full
// scale is the loudness stage's to hold.
#pragma once

#include <cstddef>

namespace kestrova {

// The most channels a clip may have.
constexpr unsigned kMaxClipChannels = 8;

// n frames of `inChannels` (1 to kMaxClipChannels) into `outChannels` (1
// or 2), both interleaved; `out` may not overlap `in` unless the counts
// are equal.
void downmixFrames(const float* in, unsigned inChannels, std::size_t n, float* out, unsigned outChannels);

}  // namespace kestrova
