// What the M4A encoder (encode_m4a.cpp) and its half inside FFmpeg's module
// (encode_aac_ffmpeg.cpp, in kestrova-ffmpeg.so) pass each other: plain C
// types only, as the module is loaded by name on first use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

struct AacChapter {
  uint64_t startMs;
  uint64_t endMs;
  const char* title;  // UTF-8
};

struct AacTag {
  const char* key;  // FFmpeg's metadata key: "title", "artist", "album", "genre", "date", "track", "comment", "encoder"
  const char* value;  // UTF-8
};

struct AacOpenRequest {
  const char* path;  // the file to write (a temporary file the caller renames)
  uint32_t rate;
  unsigned channels;
  unsigned bitrateKbps;
  const AacTag* tags;
  std::size_t tagCount;
  const AacChapter* chapters;
  std::size_t chapterCount;
  const uint8_t* cover;  // a JPEG or PNG image (null: none)
  std::size_t coverBytes;
  int coverIsPng;
  uint32_t coverWidth, coverHeight;
};

// The module's entry points:
//   void* kestrova_ffmpeg_aac_open(const AacOpenRequest*): a coder writing
//     request->path, or null when FFmpeg refuses it (its reason written into
//     the 256-byte `error` of kestrova_ffmpeg_aac_error);
//   int kestrova_ffmpeg_aac_write(void*, const float* interleaved, size_t frames): 1, or 0 on failure;
//   int kestrova_ffmpeg_aac_finish(void*): flushes the coder and writes the
//     index; 1, or 0 on failure;
//   void kestrova_ffmpeg_aac_close(void*): frees the coder (after finish or not);
//   const char* kestrova_ffmpeg_aac_error(void*): the last failure's reason;
//   const char* kestrova_ffmpeg_aac_version(): "Lavc59.37.100 aac";
//   int kestrova_ffmpeg_aac_decode_back(void*, AacDecodedSink, void* user):
//     before the first write, every packet coded is also decoded and its
//     frames handed to the sink (interleaved floats, the priming samples
//     included); 1, or 0 when FFmpeg has no AAC decoder.
using AacOpenEntry = void* (*)(const AacOpenRequest*);
using AacWriteEntry = int (*)(void*, const float*, std::size_t);
using AacFinishEntry = int (*)(void*);
using AacCloseEntry = void (*)(void*);
using AacErrorEntry = const char* (*)(void*);
using AacVersionEntry = const char* (*)();
using AacDecodedSink = void (*)(void* user, const float* interleaved, std::size_t frames);
using AacDecodeBackEntry = int (*)(void*, AacDecodedSink, void*);

}  // namespace kestrova
