#include "assembly/build.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly/mixing.h"
#include "audio/audio.h"
#include "audio/byteio.h"
#include "audio/clip_path.h"
#include "audio/cores.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

// The result of loading one clip for the mix.
using Load = AudioResult;

Load loadForMix(const std::string& folder, const std::string& name, WavImage& image, LoadMode mode) {
  image.reset();
  const Load result = loadClipForMix(folder, name, image, mode);
  if (result.ok() && image.empty()) return Load::failure(AudioFailure::NotASoundFile);
  return result;
}

bool lacksMemory(const Load& load) {
  return load.kind == AudioFailure::NoMemory || load.kind == AudioFailure::TooLarge;
}

// A music piece as the mix takes it: loaded as stored and, when that gives
// two channels, loaded again with the two channels averaged. The second
// load alone gives the same image (a mono file loads alike in every mode),
// so the file is read once, in the averaging mode.
Load loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image) {
  return loadForMix(folder, name, image, LoadMode::Average);
}

// The comment clips loaded ahead of the mix, in the list's order, on one
// thread of their own: while the mix goes through a window, the clips of
// the next windows are loaded (a few dozen, within a bound on their
// memory: comment clips are small). take(j) waits for clip j when the mix
// reaches it. The outcome is the load's as if it were made then: a failure
// only tells when the clip is taken, and clips never taken (the mix ended
// first) are dropped. When no thread can be had, each clip is loaded when
// it is taken.
class CommentsAhead {
 public:
  // The windows of the plan; those without a clip are pauses.
  CommentsAhead(const std::string& folder, const std::vector<PlannedComment>& comments)
      : folder_(folder), comments_(comments), slots_(comments_.size()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: take() loads each clip itself.
    }
  }
  ~CommentsAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  CommentsAhead(const CommentsAhead&) = delete;
  CommentsAhead& operator=(const CommentsAhead&) = delete;

  // Clip j (every entry is taken, in order) and the outcome of its load;
  // an entry without a clip leaves `image` empty.
  Load take(std::size_t j, WavImage& image) {
    if (!thread_.joinable()) {
      return comments_[j].hasClip() ? loadForMix(folder_, comments_[j].name, image, LoadMode::Left) : Load();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return slots_[j].done; });
    Slot& slot = slots_[j];
    held_ -= slot.image.blockSize();
    image = std::move(slot.image);
    taken_ = j + 1;
    changed_.notify_all();
    return slot.load;
  }

 private:
  // Clips held ahead of the mix: at most this many, and no new one started
  // once they hold this many bytes.
  static constexpr std::size_t kAheadClips = 32;
  static constexpr std::size_t kAheadBytes = std::size_t{64} << 20;

  struct Slot {
    bool done = false;
    Load load;
    WavImage image;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t j = 0; j < comments_.size(); ++j) {
      changed_.wait(lock, [&] { return stop_ || (j < taken_ + kAheadClips && held_ < kAheadBytes); });
      if (stop_) return;
      if (!comments_[j].hasClip()) {
        slots_[j].done = true;
        changed_.notify_all();
        continue;
      }
      lock.unlock();
      WavImage image;
      const Load load = loadForMix(folder_, comments_[j].name, image, LoadMode::Left);
      lock.lock();
      held_ += image.blockSize();
      slots_[j].image = std::move(image);
      slots_[j].load = load;
      slots_[j].done = true;
      changed_.notify_all();
    }
  }

  const std::string& folder_;
  const std::vector<PlannedComment>& comments_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t taken_ = 0;  // entries the mix has taken
  std::size_t held_ = 0;   // bytes of the clips loaded and not yet taken
  bool stop_ = false;
  std::thread thread_;  // last: started once everything it uses is made
};

// The music as one continuous stream: the pieces of the music list one
// after another, each with its amplification; 0 once the list is used up.
// Taken in runs: ensure() makes the current piece one with samples left
// (loading the next pieces as the current one is used up, exactly when a
// sample is first asked of it), fill() hands out the next samples. A piece
// the mix is sure to reach (the pieces before it end before the
// soundtrack's `total` samples) is loaded while the mix goes through the
// piece before; its outcome, as for comment clips, tells only when the mix
// takes it. So at most two pieces are in memory, and each piece from the
// third on reuses the block of the piece two before (a reuse scope around
// the mix).
class MusicStream {
 public:
  MusicStream(const std::string& folder, const std::vector<PlannedPiece>& pieces, uint64_t total)
      : folder_(folder), pieces_(pieces), total_(total) {}
  ~MusicStream() { joinAhead(); }
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Loads the first piece (the list is not empty: the checks see to it).
  Load start() { return loadPiece(0); }

  // On a failed load the name of the piece is in failedName().
  Load ensure() {
    while (position_ >= length_ && !exhausted_) {
      const Load load = loadPiece(index_ + 1);
      if (!load.ok()) return load;
    }
    return Load();
  }

  // Samples the current piece still has (after ensure()); any number once
  // the list is used up.
  uint64_t available() const { return exhausted_ ? UINT64_MAX : length_ - position_; }

  // The next n clip samples, n <= available(), before the amplification.
  void fill(int32_t* out, std::size_t n) {
    if (exhausted_) {
      std::fill(out, out + n, 0);
      return;
    }
    fetchSamples(clip_, position_, n, out);
    position_ += n;
    streamed_ += n;
  }

  // The amplification of the current piece, percent (100 once the list is
  // used up: its samples are all 0).
  int32_t amplification() const { return exhausted_ ? 100 : amplification_; }

  const std::string& failedName() const { return failedName_; }

 private:
  Load loadPiece(std::size_t index) {
    clip_.reset();
    index_ = index;
    position_ = 0;
    length_ = 0;
    if (index >= pieces_.size()) {
      exhausted_ = true;
      return Load();
    }
    const PlannedPiece& piece = pieces_[index];
    amplification_ = piece.amplification;
    Load load;
    if (aheadIndex_ == index && ahead_.joinable()) {
      joinAhead();
      clip_ = std::move(aheadClip_);
      load = aheadLoad_;
    } else {
      load = loadMusicPiece(folder_, piece.name, clip_);
    }
    if (!load.ok()) {
      failedName_ = piece.name;
      return load;
    }
    length_ = clipSampleCount(clip_);
    // The next piece is sure to be needed when this one ends before the
    // soundtrack: it is loaded meanwhile, on a thread of its own.
    if (index + 1 < pieces_.size() && streamed_ + length_ < total_) {
      aheadIndex_ = index + 1;
      const std::string name = pieces_[index + 1].name;
      try {
        ahead_ = std::thread([this, name] { aheadLoad_ = loadMusicPiece(folder_, name, aheadClip_); });
      } catch (const std::system_error&) {
        aheadIndex_ = SIZE_MAX;  // loaded when reached
      }
    }
    return Load();
  }

  void joinAhead() {
    if (ahead_.joinable()) ahead_.join();
  }

  const std::string& folder_;
  const std::vector<PlannedPiece>& pieces_;
  const uint64_t total_;
  uint64_t streamed_ = 0;  // samples handed out so far
  std::size_t aheadIndex_ = SIZE_MAX;
  std::thread ahead_;
  Load aheadLoad_;
  WavImage aheadClip_;
  WavImage clip_;
  std::size_t index_ = 0;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  int32_t amplification_ = 100;
  bool exhausted_ = false;
  std::string failedName_;
};

// Calls onBusyEnd when the busy part of the build ends, however it ends.
class BusyScope {
 public:
  explicit BusyScope(BuildObserver& observer) : observer_(observer) { observer_.onBusyBegin(); }
  ~BusyScope() { observer_.onBusyEnd(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BuildObserver& observer_;
};

}  // namespace

namespace {

// Sets n bytes at p to 0, on several threads for a large image: writing the
// pages of a fresh block for the first time is what costs (the system
// gives each page as it is first touched), and the threads share that.
void clearInParallel(uint8_t* p, std::size_t n) {
  constexpr std::size_t kBytesPerThread = std::size_t{8} << 20;
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(usableCores(),
                                                     n / kBytesPerThread));
  const std::size_t per = (n / threads + 4095) / 4096 * 4096;
  std::vector<std::thread> workers;
  std::size_t from = 0;
  for (std::size_t t = 1; t < threads && from + per < n; ++t) {
    const std::size_t at = from + per;
    try {
      workers.emplace_back([p, at, per, n] { std::memset(p + at, 0, std::min(per, n - at)); });
    } catch (const std::system_error&) {
      break;
    }
    from = at;
  }
  // The calling thread: the first range, and whatever had no thread.
  std::memset(p, 0, std::min(per, n));
  const std::size_t covered = from + per;
  if (covered < n) std::memset(p + covered, 0, n - covered);
  for (std::thread& w : workers) w.join();
}

// Where the mix writes the soundtrack's samples: the whole output image, or
// a ring of R samples the writer takes them from (sample g at g % R), in
// which case the mix waits before overwriting samples the writer has not
// yet coded.
class MixOutput {
 public:
  // The whole image (samples may be null when L is 0).
  explicit MixOutput(uint8_t* samples) : samples_(samples) {}
  // A ring of ringSamples samples, written through by writeWavThroughRing.
  MixOutput(uint8_t* ring, uint64_t ringSamples, FillProgress& progress)
      : samples_(ring), ringSamples_(ringSamples), progress_(&progress) {}

  // Where samples g .. g + n - 1 go: n is cut where the ring wraps, and
  // the call waits until the writer is done with what they overwrite.
  uint8_t* at(uint64_t g, uint64_t& n) {
    if (!progress_) return samples_ + 2 * g;
    const uint64_t offset = g % ringSamples_;
    n = std::min(n, ringSamples_ - offset);
    const uint64_t needed = g + n > ringSamples_ ? g + n - ringSamples_ : 0;
    if (needed > reusable_) {
      progress_->advance(g);  // everything before g is final: the writer can go on
      reusable_ = progress_->waitUntilReusable(needed);
    }
    return samples_ + 2 * offset;
  }

 private:
  uint8_t* samples_;
  uint64_t ringSamples_ = 0;
  FillProgress* progress_ = nullptr;
  uint64_t reusable_ = 0;
};

BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress);

}  // namespace

WavImage makeOutputImage(uint64_t L) {
  if (L > kMaxOutputSamples) return WavImage();
  const uint32_t dataSize = static_cast<uint32_t>(2 * L);
  WavImage image = WavImage::allocate(kWavHeaderSize + static_cast<std::size_t>(dataSize));
  if (image.empty()) return image;
  image.setHeader(WavHeader::workingForm(dataSize));
  clearInParallel(image.samples(), dataSize);
  return image;
}

BuildOutcome mixSoundtrack(const ProjectState& state, WavImage& output, uint64_t L,
                           BuildObserver& observer, FillProgress* progress) {
  return mixSoundtrack(planWithoutChecks(state), output, L, observer, progress);
}

BuildOutcome mixSoundtrack(const SoundtrackPlan& plan, WavImage& output, uint64_t L,
                           BuildObserver& observer, FillProgress* progress) {
  // Never write past the image, whatever L says.
  if (output.empty()) L = 0;
  else L = std::min<uint64_t>(L, (output.blockSize() - kWavHeaderSize) / 2);
  MixOutput into(output.empty() ? nullptr : output.samples());
  return mixInto(plan, into, L, observer, progress);
}

namespace {

BuildOutcome mixInto(const SoundtrackPlan& plan, MixOutput& output, uint64_t L, BuildObserver& observer,
                     FillProgress* progress) {
  // Each music piece's block goes on to a later piece.
  const WavImage::ReuseScope reuse;
  const std::vector<PlannedComment>& comments = plan.comments;
  // The comment clips are loaded ahead of their windows, from the start
  // (while the first music piece loads).
  CommentsAhead ahead(plan.commentsFolder, comments);
  MusicStream music(plan.musicFolder, plan.pieces, L);
  Load load = music.start();
  if (!load.ok()) return clipLoadFailure(load, music.failedName());
  // The letters of the formulas (mixing.h): K the ramp length in samples,
  // Lm and Lc the music and comment levels in percent, O the spoken part
  // and P the window of a comment, in samples.
  const int64_t K = plan.rampSamples;
  const int32_t Lm = plan.musicLevel;
  const int32_t Lc = plan.commentLevel;

  // The output is written in runs of samples that share everything the
  // formulas look at: one music piece, speech or one shape of the pause,
  // and no progress step inside (a step comes before the sample it falls
  // on, as the percent is taken before each sample is mixed).
  constexpr std::size_t kRun = 2048;
  int32_t musicRun[kRun];
  int32_t speech[kRun];
  uint64_t g = 0;
  int lastProgress = 0;
  uint64_t progressAt = nextProgressPoint(0, L, lastProgress);
  // The writer beside the mix hears of the final samples in steps.
  constexpr uint64_t kTellEvery = uint64_t{1} << 16;
  uint64_t tellAt = kTellEvery;

  for (std::size_t j = 0; j < comments.size(); ++j) {
    observer.onMixingComment(static_cast<int>(j));
    WavImage comment;  // stays empty for a silent entry
    load = ahead.take(j, comment);
    if (!load.ok()) return clipLoadFailure(load, comments[j].name);
    const int64_t O = static_cast<int64_t>(clipSampleCount(comment));
    const int64_t P = static_cast<int64_t>(comments[j].samples);
    int64_t i = 0;
    while (i < P) {
      if (g == progressAt) {
        lastProgress = progressPercent(g, L);
        observer.onProgress(lastProgress);
        progressAt = nextProgressPoint(g + 1, L, lastProgress);
      }
      if (g >= L) break;
      load = music.ensure();
      if (!load.ok()) return clipLoadFailure(load, music.failedName());

      uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(P - i), L - g, music.available(), kRun});
      if (progressAt != UINT64_MAX) n = std::min(n, progressAt - g);
      const bool speaking = i < O;
      GainRun pause;
      if (speaking) {
        n = std::min(n, static_cast<uint64_t>(O - i));
      } else {
        pause = gainRunAt(i, O, P, K);
        n = std::min(n, static_cast<uint64_t>(pause.end - i));
      }
      uint8_t* out = output.at(g, n);
      const std::size_t run = static_cast<std::size_t>(n);
      music.fill(musicRun, run);
      const int32_t A = music.amplification();
      if (speaking) {
        fetchSamples(comment, static_cast<uint64_t>(i), run, speech);
        mixSpeechRun(musicRun, A, speech, run, Lm, Lc, out);
      } else {
        mixPauseRun(musicRun, A, run, pause.shape, i, O, P, K, Lm, out);
      }
      i += static_cast<int64_t>(run);
      g += run;
      if (progress && g >= tellAt) {
        progress->advance(g);
        tellAt = g + kTellEvery;
      }
    }
  }

  // Whatever the windows did not reach stays silent.
  while (g < L) {
    uint64_t n = L - g;
    uint8_t* out = output.at(g, n);
    std::memset(out, 0, static_cast<std::size_t>(2 * n));
    g += n;
  }

  BuildOutcome out;
  out.ok = true;
  out.outputSamples = L;
  return out;
}

}  // namespace

namespace {

// mixThroughRing's outcome when it could not set the ring or its writer up
// (nothing was mixed, nothing written).
constexpr int kNoRing = -1;

// The soundtrack of L samples mixed into a ring that the writer, on its own
// threads, codes and writes from as the mix goes: the soundtrack is never
// whole in memory. `written` gets the writer's result.
BuildOutcome mixThroughRing(const SoundtrackPlan& plan, uint64_t L, BuildObserver& observer, int32_t& written) {
  BuildOutcome noRing;
  noRing.messageId = kNoRing;
  const uint64_t ringSamples = ringFramesForWriting(1, L);
  WavImage ring = WavImage::allocate(kWavHeaderSize + static_cast<std::size_t>(2 * ringSamples));
  if (ring.empty()) return noRing;
  ring.setHeader(WavHeader::workingForm(static_cast<uint32_t>(2 * L)));

  FillProgress fill;
  std::thread writer;
  try {
    writer = std::thread([&] {
      written = writeWavThroughRing(plan.outputFolder, plan.outputName, &ring, L, kFormatImaAdpcm, fill);
    });
  } catch (const std::system_error&) {
    return noRing;
  }
  MixOutput into(ring.samples(), ringSamples, fill);
  const BuildOutcome mixed = mixInto(plan, into, L, observer, &fill);
  if (mixed.ok) {
    fill.finish();
  } else {
    fill.abandon();  // nothing is written
  }
  writer.join();
  return mixed;
}

}  // namespace

BuildOutcome buildSoundtrack(const ProjectState& state, BuildObserver& observer) {
  const PlanResult made = makeSoundtrackPlan(state);
  if (!made.ok) {
    BuildOutcome out;
    out.messageId = made.messageId;
    out.name = made.name;
    return out;
  }
  return buildFromPlan(made.plan, observer);
}

BuildOutcome buildFromPlan(const SoundtrackPlan& plan, BuildObserver& observer) {
  BusyScope busy(observer);
  BuildOutcome out;
  out.commentTotalMs = plan.commentTotalMs;
  out.outputSamples = plan.outputSamples;

  const uint64_t L = plan.outputSamples;
  if (L > kMaxOutputSamples) {  // no WAV file holds it
    out.messageId = IDS_NO_MEMORY;
    return out;
  }
  int32_t written = kWavNoMemory;
  const BuildOutcome mixed = mixThroughRing(plan, L, observer, written);
  if (mixed.messageId == kNoRing) {
    // No ring or no thread for the writer: the whole soundtrack is mixed
    // in memory, then written.
    WavImage output = makeOutputImage(L);
    if (output.empty()) {
      out.messageId = IDS_NO_MEMORY;
      return out;
    }
    const BuildOutcome whole = mixSoundtrack(plan, output, L, observer);
    if (!whole.ok) {
      out.messageId = whole.messageId;
      out.name = whole.name;
      out.reason = whole.reason;
      return out;
    }
    written = writeWav(plan.outputFolder, plan.outputName, &output, kFormatImaAdpcm);
  } else if (!mixed.ok) {
    out.messageId = mixed.messageId;
    out.name = mixed.name;
    out.reason = mixed.reason;
    return out;
  }
  if (written < 0) {
    out.messageId = IDS_SOUNDTRACK_NOT_WRITTEN;
    out.name = plan.outputName;
    return out;
  }
  out.ok = true;
  out.path = plan.outputPath;
  out.fileBytes = written;
  return out;
}

BuildOutcome clipLoadFailure(const AudioResult& load, const std::string& name) {
  BuildOutcome out;
  if (lacksMemory(load)) {
    out.messageId = IDS_NO_MEMORY;
    return out;
  }
  out.messageId = IDS_CLIP_UNREADABLE;
  out.name = name;
  out.reason = loadString(reasonStringId(load.kind));
  return out;
}

std::string BuildOutcome::message() const {
  if (ok) return std::string();
  if (messageId == IDS_CLIP_UNREADABLE)
    return formatString(messageId, {name, reason.empty() ? std::string(loadString(IDS_REASON_UNKNOWN)) : reason});
  return formatString(messageId, name);
}

int reasonStringId(AudioFailure kind) {
  switch (kind) {
    case AudioFailure::NotFound: return IDS_REASON_NOT_FOUND;
    case AudioFailure::NotReadable: return IDS_REASON_NOT_READABLE;
    case AudioFailure::UnsupportedCoding: return IDS_REASON_UNSUPPORTED;
    case AudioFailure::Truncated: return IDS_REASON_TRUNCATED;
    case AudioFailure::TooLarge: return IDS_REASON_TOO_LARGE;
    case AudioFailure::NoMemory: return IDS_REASON_NO_MEMORY;
    case AudioFailure::WriteFailed: return IDS_REASON_WRITE_FAILED;
    case AudioFailure::None:
    case AudioFailure::NotASoundFile: break;
  }
  return IDS_REASON_NOT_A_SOUND;
}

}  // namespace kestrova
