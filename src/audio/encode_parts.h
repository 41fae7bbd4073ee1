// The encoders behind openEncoder, one file per library.
#pragma once

#include <memory>
#include <string>

#include "audio/encode.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeSpec& spec);
std::unique_ptr<SoundEncoder> openMp3Encoder(const std::string& path, const EncodeSpec& spec);
std::unique_ptr<SoundEncoder> openOpusEncoder(const std::string& path, const EncodeSpec& spec);

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();

}  // namespace kestrova
