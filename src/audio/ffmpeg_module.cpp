// The loader of FFmpeg's decoder module. The module is opened once, on the
// first call that needs it, from a path derived from the program's own
// location only (nothing from the environment decides what code is
// loaded). Without it, clips only FFmpeg reads are refused as a coding
// that is not supported.
#include "audio/ffmpeg_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "audio/compressed_decoder.h"

namespace kestrova {

namespace {

using DecodeEntry = void (*)(ByteSource*, DecodeSink*, DecodeStatus*);
using VersionEntry = unsigned (*)();

struct Module {
  DecodeEntry decode = nullptr;
  VersionEntry version = nullptr;
};

std::filesystem::path runningProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

bool isFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

const Module& module() {
  static const Module loaded = [] {
    Module m;
    const std::string path = ffmpegModulePath();
    if (path.empty()) return m;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return m;  // kept open for the program's life
    m.decode = reinterpret_cast<DecodeEntry>(::dlsym(handle, "kestrova_ffmpeg_decode"));
    m.version = reinterpret_cast<VersionEntry>(::dlsym(handle, "kestrova_ffmpeg_version"));
    if (!m.decode || !m.version) m = Module();
    return m;
  }();
  return loaded;
}

}  // namespace

std::string modulePath(const std::string& fileName, const std::string& built) {
  const std::filesystem::path program = runningProgram();
  if (program.empty()) return std::string();
  const std::filesystem::path installed = program.parent_path() / KESTROVA_MODULE_FROM_BINDIR / fileName;
  if (isFile(installed)) return installed.string();
  const std::string tree = std::string(KESTROVA_BUILD_TREE) + "/";
  if (program.string().compare(0, tree.size(), tree) == 0 && isFile(built)) return built;
  return std::string();
}

std::string ffmpegModulePath() { return modulePath("kestrova-ffmpeg.so", KESTROVA_FFMPEG_MODULE_BUILT); }

unsigned ffmpegModuleVersion() { return module().version ? module().version() : 0u; }

DecodeStatus decodeWithFfmpeg(ByteSource& source, DecodeSink& sink) {
  DecodeStatus status;
  if (!module().decode) {
    status.reason = AudioFailure::UnsupportedCoding;
    return status;
  }
  module().decode(&source, &sink, &status);
  return status;
}

}  // namespace kestrova
