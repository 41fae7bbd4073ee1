// The loader of FFmpeg's decoder module, opened once, on the first call that
// needs it. Without it, clips only FFmpeg reads are refused as a coding that
// is not supported.
#include "audio/compressed/ffmpeg_module.h"

#include "audio/compressed/compressed_decoder.h"
#include "base/module_loader.h"

namespace kestrova {

namespace {

using DecodeEntry = void (*)(ByteSource*, DecodeSink*, AudioResult*);
using VersionEntry = unsigned (*)();

struct Module {
  DecodeEntry decode = nullptr;
  VersionEntry version = nullptr;
};

const Module& module() {
  static const Module loaded = [] {
    Module m;
    void* handle = openModule("kestrova-ffmpeg.so", KESTROVA_FFMPEG_MODULE_BUILT);
    m.decode = reinterpret_cast<DecodeEntry>(moduleEntry(handle, "kestrova_ffmpeg_decode_result"));
    m.version = reinterpret_cast<VersionEntry>(moduleEntry(handle, "kestrova_ffmpeg_version"));
    if (!m.decode || !m.version) m = Module();
    return m;
  }();
  return loaded;
}

}  // namespace

unsigned ffmpegModuleVersion() { return module().version ? module().version() : 0u; }

AudioResult decodeWithFfmpeg(ByteSource& source, DecodeSink& sink) {
  if (!module().decode) return AudioResult::failure(AudioFailure::UnsupportedCoding, "FFmpeg's module not found");
  AudioResult status;
  module().decode(&source, &sink, &status);
  return status;
}

}  // namespace kestrova
