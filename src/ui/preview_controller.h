// The clip preview: one clip of a folder loaded and played at once, its
// waveform with the moving line, a click replaying from the frame under it,
// and silence when it closes, whichever way it is closed.
#pragma once

#include <memory>
#include <string>

#include "ui/playback_transport.h"
#include "ui/views.h"

namespace kestrova {

class PreviewController {
 public:
  PreviewController(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
  ~PreviewController();

  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }

  // The opening, once the view exists: the clip loaded, the caption "Jouer
  // le son <name>" set and the sound started. False when the clip cannot be
  // loaded: the view closes before it is ever shown, with no message.
  bool open(PreviewView& view);
  // "Arrêter le son", Escape and the close box: silence, both images freed.
  void close();
  void tick();
  void click(int x, int y);

  const PlaybackTransport* transport() const { return transport_.get(); }

 private:
  std::string folder_;
  std::string name_;
  std::unique_ptr<PlaybackTransport> transport_;
};

}  // namespace kestrova
