// The encoders behind openEncoder, one file per library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request);

// The PCM encoders' samples: `count` floats, full scale 1.0, rounded to the
// nearest whole number of a `bits`-bit grid (16 or 24; ties to even) and
// clamped to it; a NaN becomes 0.
void roundToPcmGrid(const float* in, std::size_t count, unsigned bits, int32_t* out);

// Commits a finished soundtrack's temporary file, with `chapters`
// embedded in it first when `format` carries them; on failure nothing of
// it stays and an earlier file keeps its place.
bool commitWithChapters(AtomicFile& file, EncodeFormat format, const std::vector<ChapterMark>& chapters);

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();

}  // namespace kestrova
