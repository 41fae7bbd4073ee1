// The encoders behind openEncoder, one file per library.
#pragma once

#include <memory>
#include <string>

#include "audio/atomic_file.h"
#include "audio/encode.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeRequest& request);
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeRequest& request);

// Commits a finished soundtrack's temporary file, with `chapters`
// embedded in it first when `format` carries them; on failure nothing of
// it stays and an earlier file keeps its place.
bool commitWithChapters(AtomicFile& file, EncodeFormat format, const std::vector<ChapterMark>& chapters);

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();

}  // namespace kestrova
