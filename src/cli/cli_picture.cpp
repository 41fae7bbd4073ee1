#include "cli/cli_picture.h"

#ifdef KESTROVA_HAVE_PICTURES
#include "base/module_loader.h"
#endif

namespace kestrova::cli {

#ifdef KESTROVA_HAVE_PICTURES

namespace {

using RenderEntry = void (*)(const timeline::Timeline*, int, int, int, std::string*);

// Qt's drawing lives in a module loaded on the first picture (see
// picture_module.cpp); null when it cannot be found or opened.
RenderEntry renderEntry() {
  static const RenderEntry entry = reinterpret_cast<RenderEntry>(
      moduleEntry(openModule("kestrova-picture.so", KESTROVA_PICTURE_MODULE_BUILT), "kestrova_picture_render"));
  return entry;
}

}  // namespace

bool picturesAvailable() { return true; }

std::string renderPicture(const timeline::Timeline& timeline, bool svg, int width, int height) {
  std::string bytes;
  if (const RenderEntry render = renderEntry()) render(&timeline, svg ? 1 : 0, width, height, &bytes);
  return bytes;
}

#else

bool picturesAvailable() { return false; }

std::string renderPicture(const timeline::Timeline&, bool, int, int) { return std::string(); }

#endif

}  // namespace kestrova::cli
