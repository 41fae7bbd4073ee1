// The timeline picture as a PNG or SVG file's bytes, drawn offscreen by
// the one painter. Needs a QGuiApplication (the offscreen platform does:
// no display is used).
#pragma once

#include <string>

#include "timeline/timeline.h"

namespace kestrova::timeline {

enum class PictureFormat { Png, Svg };

inline constexpr int kDefaultPictureWidth = 1200;
inline constexpr int kDefaultPictureHeight = 240;

// The file's bytes; empty when the picture cannot be made (a size out of
// 1 .. 16 384 pixels, or no memory for the image).
std::string renderTimeline(const Timeline& timeline, PictureFormat format, int width, int height);

}  // namespace kestrova::timeline
