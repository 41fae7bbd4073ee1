// probe, decode, encode: the audio files from the command line.
//
//   probe FILE...                  duration, probe result and format of clips
//   decode [--mode 1|2|3] IN OUT   the PCM image the loader makes of a clip
//   encode IN OUT                  a clip written as the soundtrack is written
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/decoded_cache.h"
#include "audio/wav/load_wav.h"
#include "audio/wav/wav_chunks.h"
#include "base/atomic_file.h"
#include "base/byte_source.h"
#include "base/byteio.h"
#include "base/worker_pool.h"
#include "cli/cli.h"

namespace kestrova::cli {

const char* const kProbeUsage =
    "  probe FILE...                  duration (1/10000 s), probe result and format of each clip";
const char* const kDecodeUsage = "  decode [--mode 1|2|3] IN OUT   write the PCM image the loader makes of IN to OUT";
const char* const kEncodeUsage =
    "  encode IN OUT                  write clip IN to OUT as IMA ADPCM, as the soundtrack is written";

namespace {

bool isHelp(const std::string& a) { return a == "--help" || a == "-h"; }

int usageError(const char* command, const std::string& message, const char* usage) {
  std::fprintf(stderr, "kestrova-cli %s: %s\nUsage:\n%s\n", command, message.c_str(), usage);
  return kExitUsage;
}

int showHelp(const char* usage, const char* details) {
  std::printf("Usage:\n%s\n\n%s", usage, details);
  return kExitOk;
}

const char* const kProbeDetails =
    "Prints one line per FILE: 'FILE: DURATION RESULT FORMAT', DURATION in\n"
    "ten-thousandths of a second, RESULT 1 (read), 0 (not opened, format not\n"
    "handled, or not a clip file) or -1 (no data chunk where expected), FORMAT\n"
    "the format read, such as 'ima-adpcm mono 22050 Hz' or 'float32 stereo\n"
    "48000 Hz' ('not a WAV file' for another kind of file under a WAV name,\n"
    "with what it holds when it is a compressed clip). A .wav FILE is found by\n"
    "the clip-name rule; a .flac, .aiff, .aif, .mp3, .m4a, .aac, .ogg, .oga or\n"
    ".opus FILE is probed itself, its DURATION that of its decoded frames and\n"
    "FORMAT its container (flac, ogg, aiff, mpeg, mp4, adts) with its channels\n"
    "and rate, such as 'flac stereo 44100 Hz' or 'flac 6 channels 48000 Hz,\n"
    "downmixed to stereo'. Files are probed side by side on every core; the\n"
    "lines come in the order of the FILEs. Exit status 0 when every result is\n"
    "1, else 1.\n";
const char* const kDecodeDetails =
    "Loads IN as the program loads a clip and writes the image as held in\n"
    "memory (44-byte header, then the samples) to OUT. Modes: 1 stereo stays\n"
    "stereo (default), 2 left channel only, 3 mean of both channels. Exit\n"
    "status 0 on success, 1 when IN cannot be loaded or OUT written.\n";
const char* const kEncodeDetails =
    "Loads IN (mode 1; it must give a 16-bit image) and writes it to OUT in\n"
    "4-bit IMA ADPCM with 256-byte blocks. Exit status 0 on success, 1 on\n"
    "failure.\n";

// Splits the arguments into options (with their values) and operands. "--"
// ends the options, so operands may start with '-'. Only --help and --mode
// (when `takesMode`) are known. Returns false with `error` set on a bad
// option.
struct Parsed {
  bool help = false;
  bool modeGiven = false;
  std::string mode;
  Args operands;
};

bool parseArgs(const Args& args, bool takesMode, Parsed& out, std::string& error) {
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a.size() < 2 || a[0] != '-') {
      out.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
    } else if (isHelp(a)) {
      out.help = true;
    } else if (takesMode && a == "--mode") {
      if (i + 1 >= args.size()) {
        error = "--mode needs a value (1, 2 or 3)";
        return false;
      }
      out.mode = args[++i];
      out.modeGiven = true;
    } else if (takesMode && a.rfind("--mode=", 0) == 0) {
      out.mode = a.substr(7);
      out.modeGiven = true;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  return true;
}

// What a result of writeWav means.
const char* writeResultMeaning(int32_t result) {
  switch (result) {
    case -1:
      return "no image to write";
    case -2:
      return "file could not be created or written";
    case -3:
      return "image is not PCM, or the output format is not handled";
    case -4:
      return "only 16-bit images can be written";
    default:
      return "unexpected result";
  }
}

// A format in words, e.g. "ima-adpcm mono 22050 Hz" or "pcm24 stereo 48000 Hz".
std::string describeFormat(uint16_t coding, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits) {
  std::string words;
  switch (coding) {
    case kFormatPcm:
      words = "pcm" + std::to_string(bits);
      if (validBits != 0 && validBits != bits) words += " (" + std::to_string(validBits) + " valid bits)";
      break;
    case kFormatIeeeFloat:
      words = "float" + std::to_string(bits);
      break;
    case kFormatALaw:
      words = "a-law";
      break;
    case kFormatMuLaw:
      words = "mu-law";
      break;
    case kFormatImaAdpcm:
      words = "ima-adpcm";
      break;
    default:
      words = "format-tag-" + std::to_string(coding);
      break;
  }
  if (channels == 1) {
    words += " mono";
  } else if (channels == 2) {
    words += " stereo";
  } else {
    words += ' ';
    words += std::to_string(channels);
    words += " channels";
  }
  words += ' ';
  words += std::to_string(rate);
  words += " Hz";
  return words;
}

// The format of a WAV file in words, as the probe and the loader read it:
// the format chunk found by the chunk walk (extensible headers by their
// sub-format, other chunks before "fmt " or "data" skipped). A file the
// walk cannot read is described by its header bytes 20-35, where the fixed
// layout takes them; "unknown" when even those cannot be read.
std::string formatWords(const std::string& path) {
  if (const AudioResult special = specialFileFailure(path); !special.ok()) return special.describe();
  FileByteSource source(path);
  if (!source.isOpen()) return "unknown";
  WavLayout layout;
  if (walkWavChunks(source, layout).ok()) {
    const WavFormat& f = layout.format;
    std::string words = describeFormat(f.coding, f.channels, f.sampleRate, f.bitsPerSample, f.validBits);
    // A surround clip the reader takes is folded to stereo, as a compressed
    // one is.
    ClipLayout clip;
    if (f.channels > 2 && findWavLayout(source, clip).ok()) words += ", downmixed to stereo";
    return words;
  }
  // Another kind of file under a WAV name: what it holds, never its bytes
  // read as WAV fields.
  if (isCompressedClip(source)) return "not a WAV file (" + describeCompressedClip(source) + ")";
  uint8_t riff[4] = {};
  if (source.readAt(0, riff, 4) != 4 || riff[0] != 'R' || riff[1] != 'I' || riff[2] != 'F' || riff[3] != 'F')
    return "not a WAV file";
  uint8_t head[36];
  if (source.readAt(0, head, sizeof head) != sizeof head) return "unknown";
  const uint16_t bits = getU16(head + 34);
  return describeFormat(getU16(head + 20), getU16(head + 22), getU32(head + 24), bits, bits);
}

// One FILE's line of the probe, and its result.
struct ProbeLine {
  std::string text;
  int32_t code = 0;
};

ProbeLine lineOf(const std::string& file, int32_t duration, int32_t code, const std::string& words) {
  return {file + ": " + std::to_string(duration) + " " + std::to_string(code) + " " + words + "\n", code};
}

// Probes a clip in another format than WAV, the file itself (whatever the
// name rule would find beside it): its line.
ProbeLine probeOther(const std::string& file) {
  int32_t duration = 0;
  // What is not a file is never opened (a named pipe could block).
  if (const AudioResult special = specialFileFailure(file); !special.ok())
    return lineOf(file, 0, resultCode(special, AudioCall::Probe), special.describe());
  FileByteSource source(file);
  AudioResult result = openFailure(file);
  std::string words = "unknown";
  if (source.isOpen()) {
    const CompressedKind kind = sniffCompressed(source);
    result = kind != CompressedKind::None ? probeCompressedClip(source, &file, duration) : probeClip(source, duration);
    if (kind != CompressedKind::None) words = describeCompressedClip(source);
  }
  return lineOf(file, duration, resultCode(result, AudioCall::Probe), words);
}

// Probes one file given by its path: its line.
ProbeLine probeOne(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  const std::string fileName = slash == std::string::npos ? file : file.substr(slash + 1);
  // A clip is a file "<name>.wav" with a name; ".wav" alone names none (the
  // probe would take an empty name as "no clip" and answer without looking).
  if (!hasExtensionIgnoringCase(fileName, "wav") && hasClipExtension(fileName)) return probeOther(file);
  if (!hasExtensionIgnoringCase(fileName, "wav") || fileName.size() == 4) return lineOf(file, 0, 0, "not a clip");
  const std::string name = fileName.substr(0, fileName.size() - 4);
  int32_t duration = 0;
  const int32_t result = probeClipDuration(folder, name, duration);
  // The words come from the file the probe reads, which may differ from the
  // one named in the case of its extension.
  return lineOf(file, duration, result, formatWords(resolveClipPath(folder, name)));
}

// Loads `in` with the loader's "=" path rule; prints the failure.
bool loadOrReport(const char* command, const std::string& in, int mode, WavImage& image) {
  // The documented integer, then the kind of the failure and where in the
  // file it was found.
  const AudioResult result = loadClip("=", in, image, loadModeOf(mode));
  if (!result.ok() || image.empty()) {
    std::fprintf(stderr, "kestrova-cli %s: %s: %ld: %s\n", command, in.c_str(),
                 static_cast<long>(resultCode(result, AudioCall::Load)), result.describe().c_str());
    return false;
  }
  return true;
}

}  // namespace

int runProbe(const Args& args) {
  Parsed p;
  std::string error;
  if (!parseArgs(args, false, p, error)) return usageError("probe", error, kProbeUsage);
  if (p.help) return showHelp(kProbeUsage, kProbeDetails);
  if (p.operands.empty()) return usageError("probe", "no file given", kProbeUsage);
  // The files side by side on the pool (a compressed clip is decoded, into
  // the cache, to count its frames), a few per task; each task's lines are
  // printed, in the order of the files, as soon as it and those before it
  // are done.
  const std::vector<std::string>& files = p.operands;
  constexpr std::size_t kFilesPerTask = 4;
  std::vector<ProbeLine> lines(files.size());
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(files.size() / kFilesPerTask + 1);
  WorkerPool& pool = WorkerPool::shared();
  for (std::size_t at = 0; at < files.size(); at += kFilesPerTask) {
    tasks.push_back(pool.submit([&files, &lines, at] {
      for (std::size_t k = at; k < std::min(files.size(), at + kFilesPerTask); ++k) lines[k] = probeOne(files[k]);
    }));
  }
  bool allRead = true;
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    tasks[t].wait();
    for (std::size_t k = t * kFilesPerTask; k < std::min(files.size(), (t + 1) * kFilesPerTask); ++k) {
      std::fputs(lines[k].text.c_str(), stdout);
      if (lines[k].code != 1) allRead = false;
      lines[k] = ProbeLine();
    }
  }
  finishCacheBatch();  // the cache's index brought up to date, once for all the files
  std::fflush(stdout);
  return allRead ? kExitOk : kExitFailed;
}

int runDecode(const Args& args) {
  Parsed p;
  std::string error;
  if (!parseArgs(args, true, p, error)) return usageError("decode", error, kDecodeUsage);
  if (p.help) return showHelp(kDecodeUsage, kDecodeDetails);
  int mode = kModeAsStored;
  if (p.modeGiven) {
    if (p.mode != "1" && p.mode != "2" && p.mode != "3") {
      return usageError("decode", "bad mode '" + p.mode + "' (1, 2 or 3)", kDecodeUsage);
    }
    mode = p.mode[0] - '0';
  }
  if (p.operands.size() != 2) return usageError("decode", "needs IN and OUT", kDecodeUsage);
  const std::string& in = p.operands[0];
  const std::string& out = p.operands[1];

  WavImage image;
  if (!loadOrReport("decode", in, mode, image)) return kExitFailed;
  // The image exactly as held: its header and the dataSize bytes of sound
  // (never more than the block holds).
  std::size_t soundBytes = image.dataSize();
  if (soundBytes > image.blockSize() - kWavHeaderSize) soundBytes = image.blockSize() - kWavHeaderSize;
  AtomicFile file;
  if (!file.open(out) || !file.write(image.data(), kWavHeaderSize + soundBytes) || !file.commit()) {
    std::fprintf(stderr, "kestrova-cli decode: %s: cannot write the file\n", out.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int runEncode(const Args& args) {
  Parsed p;
  std::string error;
  if (!parseArgs(args, false, p, error)) return usageError("encode", error, kEncodeUsage);
  if (p.help) return showHelp(kEncodeUsage, kEncodeDetails);
  if (p.operands.size() != 2) return usageError("encode", "needs IN and OUT", kEncodeUsage);
  const std::string& in = p.operands[0];
  const std::string& out = p.operands[1];

  WavImage image;
  if (!loadOrReport("encode", in, kModeAsStored, image)) return kExitFailed;
  // The writer refuses other depths only after creating the file; refuse
  // first so that no empty file is left behind.
  if (image.bitsPerSample() != 16) {
    std::fprintf(stderr, "kestrova-cli encode: %s: %u-bit PCM cannot be encoded (%ld: %s)\n", in.c_str(),
                 static_cast<unsigned>(image.bitsPerSample()), static_cast<long>(kWavBadBitDepth),
                 writeResultMeaning(kWavBadBitDepth));
    return kExitFailed;
  }
  const int32_t result = writeWav("=", out, &image, kFormatImaAdpcm);
  if (result < 0) {
    std::fprintf(stderr, "kestrova-cli encode: %s: %ld: %s\n", out.c_str(), static_cast<long>(result),
                 writeResultMeaning(result));
    return kExitFailed;
  }
  std::printf("%s: %ld bytes written\n", out.c_str(), static_cast<long>(result));
  return kExitOk;
}

}  // namespace kestrova::cli
