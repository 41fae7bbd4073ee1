/*
 * Previews one clip through a transport created only after the clip has loaded, so that until then
 * close, tick and click do nothing.
 */
#include "ui/preview_controller.h"

#include "audio/audio.h"
#include "resources/strings.h"

namespace kestrova {

PreviewController::~PreviewController() { close(); }

bool PreviewController::open(PreviewView& view) {
  WavImage image;
  if (loadClip(folder_, name_, image, kModeAsStored) < 0 || image.empty() || image.blockSize() < kWavHeaderSize) {
    return false;
  }
  transport_ = std::make_unique<PlaybackTransport>(view.waveform());
  view.setCaption(formatString(IDS_PLAY_CLIP_CAPTION, name_));
  // The result is ignored: the preview opens even when the sound service refuses.
  transport_->playImage(std::move(image));
  return true;
}

void PreviewController::close() {
  if (transport_) transport_->release();
}

void PreviewController::tick() {
  if (transport_) transport_->tick();
}

void PreviewController::click(int x, int y) {
  if (transport_) transport_->click(x, y);
}

}  // namespace kestrova
