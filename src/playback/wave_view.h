// Playback from memory and the waveform view with its position line.
//
// Each window that plays a sound (the main window and the clip preview)
// holds one WaveView and a view: its disabled list box 1018, drawn on
// through the control's whole-window device context. A play only sets
// m_bNewSound; the window's 100 ms timer then draws the waveform, starts
// tracking and moves the position line from the millisecond clock; a click
// in the view plays the rest of the sound from the clicked frame.
//
// The sound service plays one sound for the whole program and reads the
// image while it plays, so every operation here that frees an image stops
// the sound first.
//
// The functions take the view as a control pointer; null (a window without
// a view) draws nothing and maps no click.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wav_image.h"
#include "platform/controls.h"
#include "platform/geometry.h"

namespace kestrova {

class CDialog;

// The view's control id, in the main window and in the preview dialog.
inline constexpr int kWaveViewId = 1018;

// The position line: XOR with cyan, so it shows red on white and cyan over
// the black waveform, and a second stroke removes it.
inline constexpr Rgb kLineColour = makeRgb(0, 255, 255);

struct WaveView {
  // A timer tick is being handled.
  uint8_t m_bInTimer = 0;
  // The sound loaded, played and drawn (empty: none).
  WavImage m_pImage;
  // Clock time (timeGetTime, ms) at which the first frame of m_pImage was,
  // or would have been, played.
  uint32_t m_dwStartTime = 0;
  // Length of m_pImage in hundredths of a second; set by the drawing.
  uint32_t m_nLength = 0;
  // The tail built by PlayFromFrame and being played (empty: none).
  WavImage m_pSeekImage;
  // Format of m_pImage, set by the drawing.
  uint16_t m_nBytesPerSample = 0;
  uint16_t m_nChannels = 0;
  int32_t m_nFrames = 0;
  int32_t m_nRate = 0;
  // Where the position line is drawn now; -1 when no line is drawn.
  int32_t m_xLine = -1;
  // A newly loaded sound has just started; the next tick draws it.
  int32_t m_bNewSound = 0;
  // The waveform is shown and the line follows playback; clicks restart
  // playback. Stays set after the sound has played to its end.
  int32_t m_bTracking = 0;
  // The window was repainted while tracking; the next tick redraws.
  uint8_t m_bRepainted = 0;
};

// Frees both images and clears every flag, after stopping the sound if an
// image is held (a window's initialisation).
void resetWaveView(WaveView& v);

// The view control of a window (list box 1018), or null.
Control* waveViewOf(const CDialog& dlg);

// The clip name of a list entry: the text before its first "(", or the
// whole text.
std::string clipNameOfEntry(const std::string& entry);

// ---- playback

// Hands m_pImage to the sound service. When it is accepted, m_dwStartTime
// is now, there is no line yet and m_bNewSound is set; when it is refused
// (or there is no image) nothing changes. Returns whether it was accepted.
bool startSound(WaveView& v);

// The body of a play handler after its StopPlayback: loads clip `name` of
// `folder` as stored (stereo stays stereo) into m_pImage under the wait
// cursor and starts it. Returns false when the clip cannot be loaded
// (nothing plays, no message).
bool loadAndStartSound(WaveView& v, const std::string& folder, const std::string& name);

// "Jouer la bande sonore": StopPlayback, then clip `name` of `folder`
// loaded and started. Returns whether it was loaded.
bool playClip(WaveView& v, Control* view, const std::string& folder, const std::string& name);

// The "Jouer" buttons over the two lists: without a valid selection in
// `list` (null: none) nothing happens and the sound playing goes on;
// otherwise the clip named by the selected entry is played as by playClip.
// Returns whether a clip was loaded.
bool playListSelection(WaveView& v, Control* view, const ListBox* list,
                       const std::string& folder);

// Plays m_pImage from `frame` to its end through a new tail image
// (m_pSeekImage): the header of m_pImage with its RIFF and data sizes
// rewritten, the sample bytes from that frame on, and one byte 0 after
// them. Stops the sound and frees the previous tail first. Returns 1 when
// the tail was handed to the sound service; 0, with the program silent,
// when fewer than 2 frames remain, the frame lies outside the sound, or
// memory is short. Uses the format fields set by the drawing.
int PlayFromFrame(WaveView& v, int frame);

// The main window's stop: silences the program, frees the tail and the
// image, clears m_bNewSound and m_bRepainted, and when tracking stops
// tracking and erases the line. The waveform stays on screen.
void StopPlayback(WaveView& v, Control* view);

// Silences the program and frees both images, leaving the view and the
// flags alone (the preview dialog going away).
void releaseSound(WaveView& v);

// ---- the view

// Paints the view white and draws the waveform of m_pImage, one column
// per pixel of the client width, from the first channel; sets the format
// fields and m_nLength. Nothing without a view or an image.
void DrawWaveform(WaveView& v, Control* view);

// Draws the position line at x over the whole outer height with the XOR
// pen; stroking the same x again restores the pixels.
void strokeLine(Control* view, int x);

// One timer tick (OnTimer of either window).
void waveTimerTick(WaveView& v, Control* view);

// A mouse button down at `point` in the client coordinates of the view's
// dialog (OnLButtonDown and OnRButtonDown of either window): while
// tracking, a point over the view (its right and bottom edges included)
// restarts playback at the frame under it and moves the line there.
void waveClick(WaveView& v, Control* view, Point point);

// The repaint trigger (WM_PAINT of either window): while tracking, the
// next tick redraws the waveform.
void wavePainted(WaveView& v);

}  // namespace kestrova
