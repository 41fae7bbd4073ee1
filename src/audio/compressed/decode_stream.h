// A compressed clip read as it is decoded: the canonical 16-bit WAV it
// decodes to (or the image the mix loads of it), as a byte source that any
// thread may read at any offset. The decoding runs on a thread of its own
// only as far as the readers go, a bounded window ahead of them, and keeps
// only that window: a six-hour music piece of which a minute is used costs
// a minute of decoding and a few megabytes, whatever its length.
//
// Reads are expected to move forward, a few readers side by side within
// the window (the ranges of a music piece, the chunks of a resampled clip).
// A read behind the window starts the decoding again from the clip's start
// (a clip measured before it is played): slower, never wrong.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_result.h"
#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/wav_image.h"
#include "base/byte_source.h"

namespace kestrova::compressed {

// The format of the compressed clip in `source` as its decoder starts it
// (nothing decoded), and whether the frame count it declares is exact (the
// container's own count: FLAC, Ogg of one link, AIFF, M4A, MP3 with a
// LAME/Xing header): a stream that gives fewer is a truncated file, found
// as it is decoded. False, with the decoder's refusal, when it does not start.
bool declaredFormat(ByteSource& source, StreamFormat& format, bool& exact, AudioResult& result);

// The canonical WAV of a decoded clip made on a thread as it is read.
class StreamedWav : public SharedClipSource {
 public:
  ~StreamedWav() override;
  StreamedWav(const StreamedWav&) = delete;
  StreamedWav& operator=(const StreamedWav&) = delete;

  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override;
  uint64_t size() const override { return kWavHeaderSize + uint64_t{header_.dataSize}; }
  AudioResult failure() const override;
  uint64_t producedBytes() const override;
  // At least 64 KB.
  void setWindow(std::size_t bytes) override;
  const WavHeader& header() const { return header_; }

 protected:
  explicit StreamedWav(const WavHeader& header) : header_(header) {}
  // Runs on the stream's thread: gives the samples in order through push(),
  // and returns the outcome (a push refused stops it; that outcome is not
  // kept).
  virtual AudioResult produce() = 0;
  // False when the stream is stopping: produce() then returns at once.
  bool push(const uint8_t* data, std::size_t n);
  // Stops the thread; called by the destructor of the class that produces.
  void stop();

 private:
  std::size_t readSamples(uint64_t at, uint8_t* dst, std::size_t n);
  void run();
  void startLocked();

  WavHeader header_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t capacity_ = std::size_t{4} << 20;
  std::vector<uint8_t> ring_;
  uint64_t begin_ = 0;    // the first sample byte still held (or wanted)
  uint64_t end_ = 0;      // past the last sample byte given
  uint64_t highest_ = 0;  // the furthest end a reader asked for
  std::multiset<uint64_t> reading_;
  bool started_ = false, done_ = false, stopping_ = false, restarting_ = false;
  AudioResult failure_;
  uint64_t produced_ = 0;
  std::thread thread_;
};

}  // namespace kestrova::compressed
