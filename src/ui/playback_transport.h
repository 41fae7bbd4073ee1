// The playback of one window (the main window or a preview): the sound
// loaded and played, the tail played after a click, the clock time of its
// first frame, and the position line it moves on its waveform view.
//
// A play only marks the sound as new; the window's tick (every
// updatePeriodMs) then shows its waveform, starts tracking and moves the
// line from the millisecond clock, which may wrap. While tracking, a click
// in the view plays the rest of the sound from the frame under it.
//
// The program has one sound: a new play anywhere replaces what plays. The
// transport whose sound was replaced is told so: it frees its images and
// stops its line (its waveform stays on screen).
#pragma once

#include <cstdint>
#include <string>

#include "audio/wav_image.h"
#include "ui/views.h"
#include "ui/waveform.h"

namespace kestrova {

class PlaybackTransport {
 public:
  static constexpr unsigned updatePeriodMs = 100;

  explicit PlaybackTransport(WaveformView& view) : view_(view) {}
  // Silences the program when this transport's sound is playing.
  ~PlaybackTransport();
  PlaybackTransport(const PlaybackTransport&) = delete;
  PlaybackTransport& operator=(const PlaybackTransport&) = delete;

  // Stops, then loads clip `name` of `folder` as stored (stereo stays
  // stereo) under the wait cursor and starts it. False when it cannot be
  // loaded: nothing plays, no message.
  bool playClip(const std::string& folder, const std::string& name);
  // Starts an image already loaded (the preview's). False when the sound
  // service refuses it; the image is kept all the same.
  bool playImage(WavImage image);
  // Plays the sound from `frame` to its end through a new tail image (the
  // header with its RIFF and data sizes rewritten, the samples from that
  // frame, one byte 0 after them). Stops the sound first. True when the
  // tail was handed to the sound service; false, with the program silent,
  // when fewer than 2 frames remain or the frame lies outside the sound.
  bool playFromFrame(int frame);
  // The main window's stop: silence, both images freed, the line erased,
  // tracking over. The waveform stays on screen.
  void stop();
  // Silence and both images freed, the line and flags left alone (a
  // preview going away).
  void release();

  // One tick of the window's timer.
  void tick();
  // A mouse press at (x, y) in the view (its right and bottom edges
  // included): while tracking, playback restarts at the frame under it.
  void click(int x, int y);

  bool tracking() const { return tracking_; }
  bool newSound() const { return newSound_; }
  int lineX() const { return lineX_; }
  uint32_t startTime() const { return startTime_; }
  const WavImage& image() const { return image_; }
  const WavImage& tail() const { return tail_; }
  const WaveFormat& format() const { return format_; }

 private:
  bool startSound();
  bool playTail(const uint8_t* data, std::size_t size);
  void silence();
  void freeImages();
  void setLine(int x);
  // Another transport's play replaced this one's sound.
  void soundReplaced();

  WaveformView& view_;
  WavImage image_;
  WavImage tail_;
  WaveFormat format_;
  uint32_t startTime_ = 0;
  int lineX_ = -1;
  bool newSound_ = false;
  bool tracking_ = false;
  bool inTick_ = false;
};

}  // namespace kestrova
