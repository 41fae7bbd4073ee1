#include "assembly/build.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "assembly/mixing.h"
#include "audio/audio.h"
#include "audio/byteio.h"
#include "audio/clip_path.h"
#include "project/list_entry.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

// The result of loading one clip for the mix.
enum class Load { Ok, NoMemory, Unreadable };

Load loadForMix(const std::string& folder, const std::string& name, WavImage& image, int mode) {
  image.reset();
  const int32_t result = loadClipForMix(folder, name, image, mode);
  if (result == kWavNoMemory) return Load::NoMemory;
  if (result < 0 || image.empty()) return Load::Unreadable;
  return Load::Ok;
}

// A music piece as the mix takes it: channels as stored, and when that
// gives a stereo image, again with the two channels averaged.
Load loadMusicPiece(const std::string& folder, const std::string& name, WavImage& image) {
  Load load = loadForMix(folder, name, image, kModeAsStored);
  if (load == Load::Ok && image.channels() == 2) load = loadForMix(folder, name, image, kModeAverage);
  return load;
}

BuildOutcome loadFailure(Load load, const std::string& name) {
  BuildOutcome out;
  out.messageId = load == Load::NoMemory ? IDS_NO_MEMORY : IDS_CLIP_UNREADABLE;
  if (load != Load::NoMemory) out.name = name;
  return out;
}

// The music as one continuous stream: the pieces of the music list one
// after another, each scaled by its amplification.
class MusicStream {
 public:
  MusicStream(const std::string& folder, const std::vector<std::string>& entries)
      : folder_(folder), entries_(entries) {}

  // Loads the first piece (the list is not empty: the checks see to it).
  Load start() { return loadPiece(0); }

  // The next music sample; 0 once the list is used up. On a failed load the
  // name of the piece is in failedName().
  Load next(int64_t& m) {
    while (position_ >= length_) {
      if (exhausted_) {
        m = 0;
        return Load::Ok;
      }
      Load load = loadPiece(index_ + 1);
      if (load != Load::Ok) return load;
    }
    m = amplify(fetchSample(clip_, position_), amplification_);
    ++position_;
    return Load::Ok;
  }

  const std::string& failedName() const { return failedName_; }

 private:
  Load loadPiece(std::size_t index) {
    clip_.reset();
    index_ = index;
    position_ = 0;
    length_ = 0;
    if (index >= entries_.size()) {
      exhausted_ = true;
      return Load::Ok;
    }
    const ListEntry entry = parseListEntry(entries_[index]);
    amplification_ = entry.numberOr(100);
    Load load = loadMusicPiece(folder_, entry.name, clip_);
    if (load != Load::Ok) {
      failedName_ = entry.name;
      return load;
    }
    length_ = clipSampleCount(clip_);
    return Load::Ok;
  }

  const std::string& folder_;
  const std::vector<std::string>& entries_;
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

bool isAcceptableOutputName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

BuildChecks checkBuild(const ProjectState& state) {
  BuildChecks checks;
  if (!isAcceptableOutputName(state.outputName)) {
    checks.messageId = IDS_NAME_SOUNDTRACK;
    return checks;
  }

  // Comment pass. Sums are kept in 64 bits: no total wraps around.
  uint64_t tenths = 0;
  for (const std::string& text : state.commentList.entries) {
    const ListEntry entry = parseListEntry(text);
    if (!entry.inInt32Range() || entry.number < 0) {
      checks.messageId = IDS_COMMENT_NO_DURATION;
      checks.name = entry.name;
      return checks;
    }
    int32_t d = 0;
    probeClipDuration(state.commentsFolder, entry.name, d);
    const uint64_t n = static_cast<uint64_t>(entry.number);
    if (n * 1000 < static_cast<uint32_t>(d)) {
      checks.messageId = IDS_COMMENT_TOO_SHORT;
      checks.name = entry.name;
      return checks;
    }
    tenths += n;
  }
  checks.commentTotalMs = tenths * 100;
  checks.outputSamples = tenths * static_cast<uint64_t>(kSamplesPerTenth);

  // Music pass.
  uint64_t musicMs = 0;
  for (const std::string& text : state.musicList.entries) {
    int32_t d = 0;
    probeClipDuration(state.musicFolder, parseListEntry(text).name, d);
    musicMs += static_cast<uint32_t>(d) / 10u;
  }
  checks.musicTotalMs = musicMs;
  if (musicMs < checks.commentTotalMs || state.musicList.entries.empty()) {
    checks.messageId = IDS_MUSIC_TOO_SHORT;
    return checks;
  }
  checks.ok = true;
  return checks;
}

WavImage makeOutputImage(uint64_t L) {
  if (L > kMaxOutputSamples) return WavImage();
  const uint32_t dataSize = static_cast<uint32_t>(2 * L);
  WavImage image = WavImage::allocate(kWavHeaderSize + static_cast<std::size_t>(dataSize));
  if (image.empty()) return image;
  image.setHeader(WavHeader::workingForm(dataSize));
  std::memset(image.samples(), 0, dataSize);
  return image;
}

BuildOutcome mixSoundtrack(const ProjectState& state, WavImage& output, uint64_t L,
                           BuildObserver& observer) {
  // Never write past the image, whatever L says.
  if (output.empty()) L = 0;
  else L = std::min<uint64_t>(L, (output.blockSize() - kWavHeaderSize) / 2);

  MusicStream music(state.musicFolder, state.musicList.entries);
  Load load = music.start();
  if (load != Load::Ok) return loadFailure(load, music.failedName());

  const std::vector<std::string>& comments = state.commentList.entries;
  const std::string mute = loadString(IDS_MUTE);
  const int64_t K = slopeSamples(state.slope);
  const int32_t Lm = state.musicLevel;
  const int32_t Lc = state.commentLevel;
  uint64_t g = 0;
  int lastProgress = 0;

  for (std::size_t j = 0; j < comments.size(); ++j) {
    observer.onMixingComment(static_cast<int>(j));
    const ListEntry entry = parseListEntry(comments[j]);
    WavImage comment;
    int64_t O = 0;
    if (entry.name != mute) {
      load = loadForMix(state.commentsFolder, entry.name, comment, kModeLeft);
      if (load != Load::Ok) return loadFailure(load, entry.name);
      O = static_cast<int64_t>(clipSampleCount(comment));
    }
    const int64_t P = entry.inInt32Range() ? windowSamples(entry.number) : 0;
    for (int64_t i = 0; i < P; ++i) {
      if (g % 100 == 0) {
        const int p = progressPercent(g, L);
        if (p != lastProgress) {
          observer.onProgress(p);
          lastProgress = p;
        }
      }
      if (g >= L) break;
      int64_t m = 0;
      load = music.next(m);
      if (load != Load::Ok) return loadFailure(load, music.failedName());
      const int16_t value =
          i < O ? mixSpeech(m, fetchSample(comment, static_cast<uint64_t>(i)), Lm, Lc)
                : mixPause(m, musicGain(i, O, P, K, Lm));
      putI16(output.samples() + 2 * g, value);
      ++g;
    }
  }

  BuildOutcome out;
  out.ok = true;
  out.outputSamples = L;
  return out;
}

BuildOutcome buildSoundtrack(const ProjectState& state, BuildObserver& observer) {
  const BuildChecks checks = checkBuild(state);
  if (!checks.ok) {
    BuildOutcome out;
    out.messageId = checks.messageId;
    out.name = checks.name;
    return out;
  }

  BusyScope busy(observer);
  BuildOutcome out;
  out.commentTotalMs = checks.commentTotalMs;
  out.outputSamples = checks.outputSamples;

  WavImage output = makeOutputImage(checks.outputSamples);
  if (output.empty()) {
    out.messageId = IDS_NO_MEMORY;
    return out;
  }

  const BuildOutcome mixed = mixSoundtrack(state, output, checks.outputSamples, observer);
  if (!mixed.ok) {
    out.messageId = mixed.messageId;
    out.name = mixed.name;
    return out;
  }

  const int32_t written = writeWav(state.commentsFolder, state.outputName, &output, kFormatImaAdpcm);
  output.reset();
  if (written < 0) {
    out.messageId = IDS_SOUNDTRACK_NOT_WRITTEN;
    out.name = state.outputName;
    return out;
  }
  out.ok = true;
  out.path = clipPathForLoad(state.commentsFolder, state.outputName);
  out.fileBytes = written;
  return out;
}

std::string BuildOutcome::message() const {
  if (ok) return std::string();
  return formatString(messageId, name);
}

}  // namespace kestrova
