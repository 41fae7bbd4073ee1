// The encoders behind openEncoder, one file per library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/atomic_file.h"
#include "audio/encode/encode.h"
#include "audio/encode/verify_stream.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request);
// With an empty `path`, the lossy encoders write no file (openTrialEncoder).
std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openM4aEncoder(const std::string& path, const EncodeRequest& request);

// The PCM encoders' samples: `count` floats, full scale 1.0, rounded to the
// nearest whole number of a `bits`-bit grid (16 or 24; ties to even) and
// clamped to it; a NaN becomes 0.
void roundToPcmGrid(const float* in, std::size_t count, unsigned bits, int32_t* out);

// Commits a finished soundtrack's temporary file once it reads back as
// `stream` says (verifyWrittenStream) and the flush, sync and rename
// succeed; otherwise nothing of it stays, an earlier file keeps its place
// and `reason` says why.
bool commitVerified(AtomicFile& file, const WrittenStream& stream, std::string& reason);

// The reason of a write the file refused.
inline constexpr const char* kWriteRefused = "écriture refusée (disque plein ?)";

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();
std::string aacVersion();

}  // namespace kestrova
