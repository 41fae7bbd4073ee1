// The encoders behind openEncoder, one file per library.
#pragma once

#include <lame/lame.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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

// Writes n bytes to `file`, counted in `bytes`; false when the file refuses
// them, with `reason` set unless it says something already.
inline bool writeCounted(AtomicFile& file, const void* p, std::size_t n, uint64_t& bytes, std::string& reason) {
  if (!file.write(p, n)) {
    if (reason.empty()) reason = kWriteRefused;
    return false;
  }
  bytes += n;
  return true;
}

// Writes n bytes over the file's bytes from `at` (a header whose fields are
// known only at the end), all of them, a write cut short by a signal taken
// up again; false when the file refuses them, with `reason` set unless it
// says something already.
inline bool rewriteAt(AtomicFile& file, const void* p, std::size_t n, uint64_t at, std::string& reason) {
  const int fd = file.descriptor();  // flushes what was appended
  const auto* b = static_cast<const uint8_t*>(p);
  std::size_t done = 0;
  while (fd >= 0 && done < n) {
    const ssize_t wrote = ::pwrite(fd, b + done, n - done, static_cast<off_t>(at + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  if (done == n) return true;
  if (reason.empty()) reason = kWriteRefused;
  return false;
}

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

// A lossy stream coded in segments side by side: the sound taken in as it
// is written, segment k handed to the pool once the sound goes on past the
// end of what its coder takes (it is then not the last), the last one at
// finish(), and the coded segments taken back in the stream's order; then
// the stream ended and the file committed once it reads back as a stream
// of `format`. What a format decides is left to it: the grid (where
// segment k's coder begins and ends), a segment's setting up, its coding
// on the pool, its joining to the stream, and the stream's end.
//
// S is the format's segment: SegmentsInOrder's `task`, `done` and `ok`,
// and `uint64_t index`, `bool last`, `std::vector<float> samples` (its
// coder's interleaved frames, from segmentBegin(index)) and
// `std::vector<float> decoded` (its part of the sound decoded back, when
// asked).
template <typename S>
class SegmentedEncoder : public SoundEncoder {
 public:
  SegmentedEncoder(WorkerPool& pool, EncodeFormat format) : format_(format), segments_(pool, pool.workers() + 2) {}
  ~SegmentedEncoder() override { file_.discard(); }

  bool decodeBack(DecodedSink sink) override {
    if (sink_ || !sink || launched_ > 0) return false;
    sink_ = std::move(sink);
    return true;
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_) return false;
    input_.insert(input_.end(), frames, frames + n * channels_);
    total_ += n;
    while (!failed_ && inputStart_ + input_.size() / channels_ > segmentEnd(launched_)) launch(false);
    return !failed_;
  }

  bool finish() override {
    if (finished_) return false;
    finished_ = true;
    if (!failed_) launch(true);
    if (!failed_ && !segments_.drain([this](std::unique_ptr<S> done) { return retire(std::move(done)); }))
      failed_ = true;
    if (!failed_ && !endStream()) failed_ = true;
    if (failed_) {
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{format_, bytes_}, reason_);
  }

 protected:
  // The PCM frame where segment k's coder begins, and the one where it
  // ends when it is not the last (at least segmentBegin(k + 1)).
  virtual uint64_t segmentBegin(uint64_t k) const = 0;
  virtual uint64_t segmentEnd(uint64_t k) const = 0;
  // Sets segment s up (its index, `last` and samples given) before it goes
  // to the pool.
  virtual void prepare(S& s) = 0;
  // What codes a segment on the pool: it holds copies of what it needs,
  // never this encoder.
  virtual std::function<void(S&)> coder() const = 0;
  // Takes the coded segments in the stream's order (each one's decoded
  // part already handed to the sink). False on a failure.
  virtual bool take(std::unique_ptr<S> s) = 0;
  // Ends the stream once every segment is taken (the bytes after the last
  // one, the fields known only now). False on a failure.
  virtual bool endStream() = 0;

  bool put(const void* p, std::size_t n) { return writeCounted(file_, p, n, bytes_, reason_); }

  unsigned channels_ = 2;
  AtomicFile file_;
  uint64_t bytes_ = 0;  // written to the file
  uint64_t total_ = 0;  // frames of sound written
  uint64_t launched_ = 0;  // segments handed to the pool
  DecodedSink sink_;
  bool failed_ = false;
  bool finished_ = false;

 private:
  void launch(bool last) {
    const uint64_t k = launched_++;
    auto s = std::make_unique<S>();
    s->index = k;
    s->last = last;
    const uint64_t end = last ? inputStart_ + input_.size() / channels_ : segmentEnd(k);
    const auto from = static_cast<std::size_t>((segmentBegin(k) - inputStart_) * channels_);
    const auto to = static_cast<std::size_t>((end - inputStart_) * channels_);
    s->samples.assign(input_.begin() + static_cast<std::ptrdiff_t>(from),
                      input_.begin() + static_cast<std::ptrdiff_t>(to));
    if (!last) {
      // What the next segment needs stays.
      const auto keep = static_cast<std::size_t>((segmentBegin(k + 1) - inputStart_) * channels_);
      input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(keep));
      inputStart_ = segmentBegin(k + 1);
    }
    prepare(*s);
    if (!segments_.push(std::move(s), coder(), [this](std::unique_ptr<S> done) { return retire(std::move(done)); }))
      failed_ = true;
  }

  bool retire(std::unique_ptr<S> s) {
    if (sink_ && !s->decoded.empty()) sink_(s->decoded.data(), s->decoded.size() / channels_);
    s->decoded.clear();
    return take(std::move(s));
  }

  const EncodeFormat format_;
  std::vector<float> input_;  // the sound from inputStart_
  uint64_t inputStart_ = 0;
  SegmentsInOrder<S> segments_;  // last: its segments go (waited for) first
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
