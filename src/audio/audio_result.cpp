/*
 * Turns the typed result of a sound operation into what its callers show or test: English words,
 * the id of a French reason, or a documented integer. The texts come from one table indexed by
 * failure kind, and the integers from the kind first, then from the field where the kind alone
 * does not decide. The path functions make such results themselves, from a file's status and
 * without opening it, so a pipe cannot block them.
 */
#include "audio/audio_result.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "resources/strings.h"

namespace kestrova {

namespace {

// One row per kind, in the enum's order. None has no French reason of its
// own: a failure whose kind was lost reads as "not a sound file", as it
// always has.
constexpr std::array<FailureText, kAudioFailureKinds> kFailureTexts{{
    {AudioFailure::None, "ok", IDS_REASON_NOT_A_SOUND},
    {AudioFailure::NotFound, "not found", IDS_REASON_NOT_FOUND},
    {AudioFailure::NotReadable, "not readable", IDS_REASON_NOT_READABLE},
    {AudioFailure::NotASoundFile, "not a sound file", IDS_REASON_NOT_A_SOUND},
    {AudioFailure::UnsupportedCoding, "unsupported coding", IDS_REASON_UNSUPPORTED},
    {AudioFailure::Truncated, "truncated", IDS_REASON_TRUNCATED},
    {AudioFailure::TooLarge, "too large", IDS_REASON_TOO_LARGE},
    {AudioFailure::NoMemory, "no memory", IDS_REASON_NO_MEMORY},
    {AudioFailure::WriteFailed, "write failed", IDS_REASON_WRITE_FAILED},
    {AudioFailure::IsFolder, "a folder, not a file", IDS_REASON_FOLDER},
    {AudioFailure::IsPipe, "a named pipe, not a file", IDS_REASON_PIPE},
    {AudioFailure::IsDevice, "a device, not a file", IDS_REASON_DEVICE},
}};

// Row i holds kind i, so that failureText can index the table.
constexpr bool rowsInOrder() {
  for (int i = 0; i < kAudioFailureKinds; ++i)
    if (static_cast<int>(kFailureTexts[i].kind) != i) return false;
  return true;
}
// A row left out would leave a zeroed entry at the end of the array, whose kind reads as None (0),
// so a missing row stops the build here just as a misplaced one does.
static_assert(rowsInOrder(), "kFailureTexts holds one row per AudioFailure, in the enum's order");

const char* fieldWords(AudioField field) {
  switch (field) {
    case AudioField::None:
      return "";
    case AudioField::Header:
      return "header";
    case AudioField::FormatTag:
      return "format tag";
    case AudioField::Channels:
      return "channels";
    case AudioField::SampleRate:
      return "sample rate";
    case AudioField::BitsPerSample:
      return "bit depth";
    case AudioField::SamplesPerBlock:
      return "samples per block";
    case AudioField::FmtChunk:
      return "\"fmt \" chunk";
    case AudioField::DataChunk:
      return "\"data\" chunk";
    case AudioField::Image:
      return "image";
  }
  // Reached by a value outside the enum, since the switch has no default case.
  return "";
}

}  // namespace

const FailureText& failureText(AudioFailure kind) {
  const int index = static_cast<int>(kind);
  // The kind is stored in a uint8_t, which can hold values past the last row, so the index is
  // checked before use.
  if (index < 0 || index >= kAudioFailureKinds) return kFailureTexts[static_cast<int>(AudioFailure::NotASoundFile)];
  return kFailureTexts[index];
}

std::string AudioResult::describe() const {
  std::string text = failureText(kind).english;
  if (field != AudioField::None) {
    text += " (";
    text += fieldWords(field);
    // An image lies in memory and has no place in a file: NotASoundFile with Image reads "not a
    // sound file (image)", with no byte.
    if (field != AudioField::Image) text += " at byte " + std::to_string(byte);
    text += ")";
  }
  if (!detail.empty()) text += ": " + detail;
  return text;
}

int32_t resultCode(const AudioResult& result, AudioCall call) {
  if (call == AudioCall::Probe) {
    if (result.ok()) return 1;
    // The kind is not enough here: NotASoundFile at DataChunk gives -1, while the same kind at
    // Header gives 0.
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
  // Only UnsupportedCoding gets this far, and its field picks the code. A channel count not
  // handled is -4 for Load but -3 for Write.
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
  // Success means here that no special kind was seen, not that the file can be read; openFailure
  // goes on to find the reason.
  if (error) return AudioResult::success(0);
  switch (status.type()) {
    case std::filesystem::file_type::directory:
      return AudioResult::failure(AudioFailure::IsFolder);
    case std::filesystem::file_type::fifo:
      return AudioResult::failure(AudioFailure::IsPipe);
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::socket:
      return AudioResult::failure(AudioFailure::IsDevice);
    default:
      return AudioResult::success(0);
  }
}

AudioResult openFailure(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // The type is tested before `error`, because a missing file may set the error as well.
  if (status.type() == std::filesystem::file_type::not_found) return AudioResult::failure(AudioFailure::NotFound);
  if (const AudioResult special = specialFileFailure(path); !special.ok()) return special;
  // A status that could not be had sets `error` and falls through to NotReadable; a known type
  // that is neither regular nor special is no sound file.
  if (!error && status.type() != std::filesystem::file_type::regular)
    return AudioResult::failure(AudioFailure::NotASoundFile);
  return AudioResult::failure(AudioFailure::NotReadable);
}

LoadMode loadModeOf(int mode) {
  switch (mode) {
    case 2:
      return LoadMode::Left;
    case 3:
      return LoadMode::Average;
    // 1 has no case of its own and lands here, together with values such as 0 or 9.
    default:
      return LoadMode::AsStored;
  }
}

}  // namespace kestrova
