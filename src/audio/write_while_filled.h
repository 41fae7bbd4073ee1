// Writing the soundtrack while it is being mixed: how far an image being
// filled is final, and the writer that codes each part as soon as it is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/audio_result.h"
#include "audio/wav_image.h"

namespace kestrova {

class ImaSoundtrackMeter;

// The soundtrack is written as IMA ADPCM (writeWav, audio.h). The build can
// have it coded while it mixes: the mix fills the image from its start and
// tells how far it has got, and writeWavWhileFilled, on another thread,
// codes and writes every block whose frames are final.
//
// A long soundtrack need not exist whole at all: with writeWavThroughRing
// the mix writes frame g at frame g % R of a ring of R frames, and waits
// before overwriting frames the writer has not finished with. Memory never
// touched before is what a long build spends most on (the system hands each
// fresh page out zeroed), and the ring keeps reusing the same few megabytes.

// How far an image being filled from its start is final, and (for a ring)
// how far the writer is done with it. Thread-safe: one thread fills and
// calls advance / finish / abandon / waitUntilReusable, the writer waits
// for frames and calls markReusable.
class FillProgress {
 public:
  // Frames 0 .. frames - 1 are final (a smaller number than before is
  // ignored).
  void advance(uint64_t frames);
  // Every frame of the image is final.
  void finish();
  // The image will not be completed: the writer gives up.
  void abandon();
  // Waits until at least `frames` frames are final (or all of them): true;
  // false once the filling has been abandoned.
  bool waitFor(uint64_t frames);
  // The frames final now; UINT64_MAX once all are.
  uint64_t finalFrames();

  // The writer is done with frames 0 .. frames - 1: their room in a ring
  // may be filled again. The writer says UINT64_MAX when it ends, however
  // it ends, so a filler never waits for a writer that has gone.
  void markReusable(uint64_t frames);
  // Waits until the writer is done with frames 0 .. frames - 1; returns
  // how many frames it is done with (at least `frames`).
  uint64_t waitUntilReusable(uint64_t frames);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable reusable_;
  uint64_t final_ = 0;
  uint64_t reusableFrames_ = 0;
  bool all_ = false;
  bool abandoned_ = false;
};

// writeWav(folder, name, image, formatCode) for an image being filled:
// each block is coded once `progress` says its frames are final. The
// results are writeWav's, the file the very same; the image's header must
// already hold its final fields. When the filling is abandoned, nothing
// is written (an earlier file of that name stays as it was) and the
// result is -2.
int32_t writeWavWhileFilled(const std::string& folder, const std::string& name, const WavImage* image, int formatCode,
                            FillProgress& progress);

// The frames of a ring through which a sound of `frames` frames of
// `channels` channels (1 or 2) is best written: whole runs of the blocks
// the writer codes together, as many as its threads keep in hand and a
// little more, and never more than the sound needs.
uint64_t ringFramesForWriting(unsigned channels, uint64_t frames);

// writeWavWhileFilled for a sound of `frames` frames that passes through
// `ring`: an image whose header gives the format (16-bit PCM, 1 or 2
// channels, the rate) and whose block holds R = ringFramesForWriting(...)
// frames or any other multiple of that run. Frame g of the sound is at
// frame g % R of the ring; the filler writes it only once
// progress.waitUntilReusable(g + 1 - R) has returned (for g >= R). The file
// and the results are writeWav's for the whole sound; -3 when the ring does
// not hold a whole number of runs.
//
// With a meter (mono only), each run of blocks is measured as it is coded,
// on the thread that coded it (ImaSoundtrackMeter, loudness.h); the last
// few blocks of each run then stay in the ring until the next run is
// written (they warm the next run's meter up).
AudioResult writeWavFileThroughRing(const std::string& folder, const std::string& name, const WavImage* ring,
                                    uint64_t frames, int formatCode, FillProgress& progress,
                                    ImaSoundtrackMeter* meter = nullptr);
// writeWavFileThroughRing as writeWav's documented integer (resultCode, Write).
int32_t writeWavThroughRing(const std::string& folder, const std::string& name, const WavImage* ring, uint64_t frames,
                            int formatCode, FillProgress& progress, ImaSoundtrackMeter* meter = nullptr);

}  // namespace kestrova
