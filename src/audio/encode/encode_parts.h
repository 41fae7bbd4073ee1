// The encoders behind openEncoder, one file per library.
#pragma once

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/verify_stream.h"
#include "base/atomic_file.h"
#include "base/worker_pool.h"

namespace kestrova {

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request);
// The one-pass lossy encoders (the references of the segmented ones); with
// an empty `path` the MP3 one writes no file (openTrialEncoder).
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

// A LAME encoder set up for `request` (its bit rate, mode, quality and tags;
// the info frame when `infoFrame`), or null when LAME refuses it.
lame_t configuredLame(const EncodeRequest& request, bool infoFrame);

// The ID3v2 tag of an MP3 file for `request`: LAME's own (title, encoder)
// with the episode's tags and the chapters added when there are any. False,
// with `reason`, past kMaxMp3Chapters.
bool mp3Id3v2Tag(lame_t lame, const EncodeRequest& request, std::string& tag, std::string& reason);

// MP3 bytes decoded as they are given, in order (libmpg123: a handle of
// its own, so any number of them may run side by side; LAME's own decoder
// keeps state in statics and may not). Every frame gives its samples, the
// first one included: nothing is trimmed.
class Mp3BackDecoder {
 public:
  Mp3BackDecoder(uint32_t rate, unsigned channels);
  ~Mp3BackDecoder();
  Mp3BackDecoder(const Mp3BackDecoder&) = delete;
  Mp3BackDecoder& operator=(const Mp3BackDecoder&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Decodes `n` more bytes; hands each decoded run to `out`, the first
  // `skip` frames of the sound left out (and `skip` counted down).
  void feed(const uint8_t* bytes, std::size_t n, const DecodedSink& out, uint64_t& skip);

 private:
  struct mpg123_handle_struct* handle_ = nullptr;
  unsigned channels_;
  std::vector<float> buf_;
};

// The segments of a stream coded side by side on a pool and taken back in
// the stream's order, a few at most held at once. S has `WorkerPool::Task
// task`, `std::atomic<bool> done` and `bool ok`.
template <typename S>
class SegmentsInOrder {
 public:
  SegmentsInOrder(WorkerPool& pool, std::size_t limit) : pool_(pool), limit_(std::max<std::size_t>(limit, 2)) {}
  ~SegmentsInOrder() {
    for (auto& s : inFlight_) s->task.cancel();  // nothing of them is needed now
  }

  // Codes `s` by `work(S&)` on the pool; then hands the oldest segments
  // that are done to `retire(std::unique_ptr<S>)`, waiting for the oldest
  // while too many are held. False once a retire returned false.
  template <typename Work, typename Retire>
  bool push(std::unique_ptr<S> s, Work work, Retire&& retire) {
    S* raw = s.get();
    raw->task = pool_.submit([raw, work] {
      work(*raw);
      raw->done.store(true, std::memory_order_release);
    });
    inFlight_.push_back(std::move(s));
    while (!inFlight_.empty() &&
           (inFlight_.size() >= limit_ || inFlight_.front()->done.load(std::memory_order_acquire)))
      if (!retireOldest(retire)) return false;
    return true;
  }

  // Hands every segment left to `retire`, in order.
  template <typename Retire>
  bool drain(Retire&& retire) {
    while (!inFlight_.empty())
      if (!retireOldest(retire)) return false;
    return true;
  }

 private:
  template <typename Retire>
  bool retireOldest(Retire& retire) {
    std::unique_ptr<S> s = std::move(inFlight_.front());
    inFlight_.pop_front();
    try {
      s->task.wait();
    } catch (...) {
      s->ok = false;
    }
    return s->ok && retire(std::move(s));
  }

  WorkerPool& pool_;
  std::size_t limit_;
  std::deque<std::unique_ptr<S>> inFlight_;
};

// MP3 coded in segments on `pool` (encode_mp3_segments.cpp).
std::unique_ptr<SoundEncoder> openSegmentedMp3Encoder(const std::string& path, const EncodeRequest& request,
                                                      WorkerPool& pool);

// Opus coded in segments on `pool`, in one Ogg stream
// (encode_opus_segments.cpp).
std::unique_ptr<SoundEncoder> openSegmentedOpusEncoder(const std::string& path, const EncodeRequest& request,
                                                       WorkerPool& pool);

std::string sndfileVersion();
std::string lameVersion();
std::string opusVersion();
std::string aacVersion();

}  // namespace kestrova
