// The pipeline of a build: the plan, the busy state, the mix through the
// ring the writer codes from (or, without threads, into a whole image
// written after), and the outcome.
#include "assembly/build.h"

#include <cstdio>

#include <system_error>
#include <thread>

#include "assembly/clips_ahead.h"
#include "assembly/mix_loop.h"
#include "assembly/mix_output.h"
#include "audio/audio.h"
#include "audio/clip_path.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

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

// mixThroughRing's outcome when it could not set the ring or its writer up
// (nothing was mixed, nothing written).
constexpr int kNoRing = -1;

// The soundtrack of L samples mixed into a ring that the writer, on its own
// threads, codes and writes from as the mix goes: the soundtrack is never
// whole in memory. `written` gets the writer's result; `meter` measures
// the soundtrack as it is coded.
BuildOutcome mixThroughRing(const SoundtrackPlan& plan, const SoundtrackOutput& target, uint64_t L,
                            BuildObserver& observer, AudioResult& written, ImaSoundtrackMeter& meter) {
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
      written = writeWavFileThroughRing(target.folder, target.name, &ring, L, kFormatImaAdpcm, fill, &meter);
    });
  } catch (const std::system_error&) {
    return noRing;
  }
  MixOutput into(ring.samples(), ringSamples, fill);
  const BuildOutcome mixed = mixInto(plan, into, L, observer, &fill);
  // Asked once more as the mix ends, before the file may take its name.
  const bool stopped = mixed.cancelled || (mixed.ok && observer.cancelled());
  if (mixed.ok && !stopped) {
    fill.finish();
  } else {
    fill.abandon();  // nothing is written
  }
  writer.join();
  if (stopped) {
    if (!written.ok()) return cancelledBuild();
    // Every sample was final before the stop came: the writer had the whole
    // soundtrack and wrote it, so it is made.
    BuildOutcome made;
    made.ok = true;
    made.outputSamples = L;
    return made;
  }
  return mixed;
}

}  // namespace

BuildOutcome cancelledBuild() {
  BuildOutcome out;
  out.cancelled = true;
  return out;
}

BuildOutcome buildSoundtrack(const ProjectState& state, BuildObserver& observer) {
  OutputCheck output;
  const PlanResult made = checkAndPlan(state, {}, output);
  if (!made.ok) {
    BuildOutcome out;
    out.messageId = made.messageId;
    out.name = made.name;
    out.reason = made.reason;
    return out;
  }
  return buildFromPlan(made.plan, output.output, observer);
}

BuildOutcome buildFromPlan(const SoundtrackPlan& plan, const SoundtrackOutput& target, BuildObserver& observer) {
  if (observer.cancelled()) return cancelledBuild();
  BusyScope busy(observer);
  BuildOutcome out;
  out.commentTotalMs = plan.commentTotalMs;
  out.outputSamples = plan.outputSamples;

  const uint64_t L = plan.outputSamples;
  if (L > kMaxOutputSamples) return soundtrackTooLong(L);  // no WAV file holds it
  AudioResult written = AudioResult::failure(AudioFailure::NoMemory);
  ImaSoundtrackMeter meter(L);
  const BuildOutcome mixed = mixThroughRing(plan, target, L, observer, written, meter);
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
      out.cancelled = whole.cancelled;
      return out;
    }
    if (observer.cancelled()) return cancelledBuild();
    written = writeWavFile(target.folder, target.name, &output, kFormatImaAdpcm);
  } else if (!mixed.ok) {
    out.messageId = mixed.messageId;
    out.name = mixed.name;
    out.reason = mixed.reason;
    out.cancelled = mixed.cancelled;
    return out;
  }
  if (!written.ok()) {
    out.messageId = IDS_SOUNDTRACK_NOT_WRITTEN;
    out.name = target.name;
    return out;
  }
  out.ok = true;
  out.path = target.path;
  out.fileBytes = written.value;
  out.measured = mixed.messageId != kNoRing && meter.figures(out.loudness);
  return out;
}

BuildOutcome clipLoadFailure(const AudioResult& load, const std::string& name) {
  BuildOutcome out;
  if (lacksMemory(load)) {
    // Past the decoded-size bound, or the memory could not be had: the clip named.
    out.messageId = load.kind == AudioFailure::TooLarge ? IDS_CLIP_TOO_LARGE : IDS_CLIP_NO_MEMORY;
    out.name = name;
    return out;
  }
  out.messageId = IDS_CLIP_UNREADABLE;
  out.name = name;
  out.reason = loadString(failureText(load.kind).frenchId);
  return out;
}

std::string BuildOutcome::message() const {
  if (ok) return std::string();
  if (messageId == IDS_CLIP_UNREADABLE)
    return formatString(messageId, {name, reason.empty() ? std::string(loadString(IDS_REASON_UNKNOWN)) : reason});
  if (messageId == IDS_COVER_REFUSED) return formatString(messageId, {name, reason});
  // Message 117 says why the file could not be written when that is known.
  if (messageId == IDS_SOUNDTRACK_NOT_WRITTEN && !reason.empty()) return formatString(messageId, name) + " : " + reason;
  if (!reason.empty()) return formatString(messageId, {name, reason});
  return formatString(messageId, name);
}

namespace {

// A length of the output in samples at 22 050 Hz as hours, minutes and
// seconds: "50 h 00 min 00 s".
std::string hoursOf(uint64_t samples) {
  const uint64_t seconds = samples / kBaseRate;
  char text[48];
  std::snprintf(text, sizeof text, "%llu h %02u min %02u s", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

}  // namespace

BuildOutcome soundtrackTooLong(uint64_t samples) {
  BuildOutcome out;
  out.messageId = IDS_SOUNDTRACK_TOO_LONG;
  out.name = hoursOf(samples);
  out.reason = hoursOf(kMaxOutputSamples);
  return out;
}

}  // namespace kestrova
