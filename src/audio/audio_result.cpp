#include "audio/audio_result.h"

#include <filesystem>
#include <system_error>


namespace kestrova {

namespace {

const char* kindWords(AudioFailure kind) {
  switch (kind) {
    case AudioFailure::None: return "ok";
    case AudioFailure::NotFound: return "not found";
    case AudioFailure::NotReadable: return "not readable";
    case AudioFailure::NotASoundFile: return "not a sound file";
    case AudioFailure::UnsupportedCoding: return "unsupported coding";
    case AudioFailure::Truncated: return "truncated";
    case AudioFailure::TooLarge: return "too large";
    case AudioFailure::NoMemory: return "no memory";
    case AudioFailure::WriteFailed: return "write failed";
    case AudioFailure::IsFolder: return "a folder, not a file";
    case AudioFailure::IsPipe: return "a named pipe, not a file";
    case AudioFailure::IsDevice: return "a device, not a file";
  }
  return "failed";
}

const char* fieldWords(AudioField field) {
  switch (field) {
    case AudioField::None: return "";
    case AudioField::Header: return "header";
    case AudioField::FormatTag: return "format tag";
    case AudioField::Channels: return "channels";
    case AudioField::SampleRate: return "sample rate";
    case AudioField::BitsPerSample: return "bit depth";
    case AudioField::SamplesPerBlock: return "samples per block";
    case AudioField::FmtChunk: return "\"fmt \" chunk";
    case AudioField::DataChunk: return "\"data\" chunk";
    case AudioField::Image: return "image";
  }
  return "";
}

}  // namespace

std::string AudioResult::describe() const {
  std::string text = kindWords(kind);
  if (field != AudioField::None) {
    text += " (";
    text += fieldWords(field);
    if (field != AudioField::Image) text += " at byte " + std::to_string(byte);
    text += ")";
  }
  if (!detail.empty()) text += ": " + detail;
  return text;
}

int32_t resultCode(const AudioResult& result, AudioCall call) {
  if (call == AudioCall::Probe) {
    if (result.ok()) return 1;
    const bool noData = result.kind == AudioFailure::Truncated ||
                        (result.kind == AudioFailure::NotASoundFile && result.field == AudioField::DataChunk);
    return noData ? kWavNotFound : 0;
  }
  switch (result.kind) {
    case AudioFailure::None:
      return result.value;
    case AudioFailure::NotFound:
    case AudioFailure::NotReadable:
    case AudioFailure::NotASoundFile:
    case AudioFailure::Truncated:
    case AudioFailure::IsFolder:
    case AudioFailure::IsPipe:
    case AudioFailure::IsDevice:
      return kWavNotFound;
    case AudioFailure::TooLarge:
    case AudioFailure::NoMemory:
    case AudioFailure::WriteFailed:
      return kWavNoMemory;
    case AudioFailure::UnsupportedCoding:
      break;
  }
  switch (result.field) {
    case AudioField::BitsPerSample:
      return kWavBadBitDepth;
    case AudioField::Channels:
    case AudioField::SamplesPerBlock:
      return call == AudioCall::Load ? kWavBadBitDepth : kWavBadFormat;
    default:
      return kWavBadFormat;
  }
}

AudioResult specialFileFailure(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return AudioResult::success(0);
  switch (status.type()) {
    case std::filesystem::file_type::directory: return AudioResult::failure(AudioFailure::IsFolder);
    case std::filesystem::file_type::fifo: return AudioResult::failure(AudioFailure::IsPipe);
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::socket: return AudioResult::failure(AudioFailure::IsDevice);
    default: return AudioResult::success(0);
  }
}

AudioResult openFailure(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return AudioResult::failure(AudioFailure::NotFound);
  if (const AudioResult special = specialFileFailure(path); !special.ok()) return special;
  if (!error && status.type() != std::filesystem::file_type::regular)
    return AudioResult::failure(AudioFailure::NotASoundFile);
  return AudioResult::failure(AudioFailure::NotReadable);
}

LoadMode loadModeOf(int mode) {
  switch (mode) {
    case 2: return LoadMode::Left;
    case 3: return LoadMode::Average;
    default: return LoadMode::AsStored;
  }
}

}  // namespace kestrova
