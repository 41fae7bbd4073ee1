// Channels of a clip brought to a mono or stereo output: the one fold of
// the system, used by the WAV reader for a clip of more channels and by the
// delivery mix for its output's channels. A compressed surround clip is
// folded by FFmpeg's resampler as it is decoded, whose default matrix is
// these same coefficients (a test holds the two within one step of 16
// bits). It stays there for two reasons: it places each channel by the
// stream's own layout (a 6.0 stream has a back centre where 5.1 has its
// LFE), where this fold knows the usual order of each count and the WAV
// speaker masks wav_chunks.cpp takes; and a decoded clip stays byte for
// byte what "ffmpeg -ac 2" gives, as the decoded cache holds it.
//
// Stereo to mono is the mean of the two channels; mono to stereo puts the
// channel on both sides. A clip of more channels (3 to 8, in the WAV and
// FLAC order of their count: 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs, 6 = 5.1
// L R C LFE Ls Rs, 7 = 6.1 L R C LFE Cs Ls Rs, 8 = 7.1 L R C LFE Lb Rb Ls
// Rs) is folded down to stereo with the ITU-R BS.775 coefficients: each
// side takes its own front channel, the centre and its surround channels
// at -3 dB (a back centre at -3 dB on both), the LFE not at all; then
// every coefficient is divided by the largest sum of one side's
// coefficients, so that the fold cannot clip (5.1: the fronts at 0.414, the
// centre and the surrounds at 0.293), as a surround source is decoded. A
// mono output is the mean of that stereo.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// The most channels a clip may have.
constexpr unsigned kMaxClipChannels = 8;

// n frames of `inChannels` (1 to kMaxClipChannels) into `outChannels` (1
// or 2), both interleaved; `out` may not overlap `in` unless the counts
// are equal.
void downmixFrames(const float* in, unsigned inChannels, std::size_t n, float* out, unsigned outChannels);

// The share of input channel `channel` of `inChannels` (3 to
// kMaxClipChannels) in the left (side 0) or right (side 1) output.
double foldCoefficient(unsigned inChannels, unsigned channel, unsigned side);

// n frames of 16-bit little-endian samples in `inChannels` (3 to
// kMaxClipChannels) folded down to 16-bit stereo: rounded to the nearest,
// clipped (the WAV reader's way to an image).
void downmixTo16Stereo(const uint8_t* in, unsigned inChannels, std::size_t n, uint8_t* out);

}  // namespace kestrova
