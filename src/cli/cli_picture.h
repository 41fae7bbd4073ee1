// The timeline picture for the command line: drawn offscreen when the
// program is built with Qt (KESTROVA_BUILD_GUI), unavailable otherwise.
#pragma once

#include <string>

#include "timeline/timeline.h"

namespace kestrova::cli {

// Whether this build of kestrova-cli can draw pictures.
bool picturesAvailable();

// The PNG (or SVG) file's bytes of the timeline, on Qt's offscreen
// platform (QT_QPA_PLATFORM=offscreen unless set); empty on failure.
std::string renderPicture(const timeline::Timeline& timeline, bool svg, int width, int height);

}  // namespace kestrova::cli
