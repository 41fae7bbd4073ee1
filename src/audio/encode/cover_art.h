// An episode's cover image, as the tags of every delivery format carry it:
// a JPEG or PNG file, read whole and checked before anything is mixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova {

// The largest cover taken: 8 MiB. Podcast directories ask for 1400 to 3000
// pixels a side, a few hundred kilobytes as JPEG; a larger file would be
// copied into every tag of every file.
inline constexpr std::size_t kMaxCoverBytes = std::size_t{8} << 20;

struct CoverArt {
  std::string bytes;  // the file as it is
  std::string mime;   // "image/jpeg" or "image/png"
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;  // bits per pixel
  bool empty() const { return bytes.empty(); }
};

// Reads and checks the image at `path`. False, with `problem` saying why in
// French ("n'est ni une image JPEG ni une image PNG"), when it cannot be a cover.
bool readCoverArt(const std::string& path, CoverArt& cover, std::string& problem);

// The image as a FLAC PICTURE metadata block's body (front cover), the form
// FLAC files hold and Ogg files carry, base64-coded, as METADATA_BLOCK_PICTURE.
std::string flacPictureBlock(const CoverArt& cover);

}  // namespace kestrova
