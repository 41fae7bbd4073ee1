/*
 * Loads a cover image, checks that it is a JPEG or PNG, and serialises it for tags. readCoverArt
 * tells the format from the leading bytes, never from the file name, then has pngSize or jpegSize
 * walk the headers for size and depth without decoding pixels. flacPictureBlock relies on those
 * fields, so it needs a cover that was read successfully.
 */
#include "audio/encode/cover_art.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kestrova {

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

void putBe32(std::string& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A PNG's size and depth from its IHDR chunk, the first after the signature.
bool pngSize(const uint8_t* p, std::size_t n, CoverArt& c) {
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
  // Every offset read below lies inside them.
  if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  c.width = be32(p + 16);
  c.height = be32(p + 20);
  const unsigned bits = p[24];
  const unsigned colour = p[25];
  // Samples per pixel by PNG colour type: RGB 3, grey with alpha 2, RGBA 4, grey or palette 1. An
  // 8-bit RGBA image thus gets depth 8 * 4 = 32.
  const unsigned samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  c.depth = bits * samples;
  return c.width > 0 && c.height > 0;
}

// A JPEG's size and depth from its first start-of-frame marker.
bool jpegSize(const uint8_t* p, std::size_t n, CoverArt& c) {
  std::size_t at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return false;
    const uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field, so reading one would take the next marker
    // for a length.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::size_t length = be16(p + at + 2);
    if (length < 2) return false;
    // C4, C8 and CC fall within the start-of-frame range but are not frames: Huffman tables, a
    // reserved marker and arithmetic conditioning.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 10 > n) return false;
      c.height = be16(p + at + 5);
      c.width = be16(p + at + 7);
      c.depth = 8u * p[at + 9];
      return c.width > 0 && c.height > 0;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // the end, or the data, before any frame
    // The length counts its own two bytes but not the marker's: a segment of length 16 moves on by
    // 18.
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool readCoverArt(const std::string& path, CoverArt& cover, std::string& problem) {
  cover = CoverArt();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    problem = "est introuvable";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    problem = "n'est pas un fichier";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxCoverBytes) {
    problem = "dépasse 8 Mo";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that fails to open sets failbit without eofbit and is caught here.
  if (!in.good() && !in.eof()) {
    problem = "ne peut pas être lu";
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(p, kPng, 8) == 0) {
    cover.mime = "image/png";
    if (!pngSize(p, bytes.size(), cover)) {
      problem = "est une image PNG abîmée";
      return false;
    }
  } else if (bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
    cover.mime = "image/jpeg";
    if (!jpegSize(p, bytes.size(), cover)) {
      problem = "est une image JPEG abîmée";
      return false;
    }
  } else {
    problem = "n'est ni une image JPEG ni une image PNG";
    return false;
  }
  // Filled last, so after any failure bytes is still empty and cover.empty() holds, even if mime
  // or a size was already set. p must not be used past this move.
  cover.bytes = std::move(bytes);
  return true;
}

// Eight big-endian 32-bit fields, with the MIME type and image bytes each following its own
// length: 32 bytes plus those two strings.
std::string flacPictureBlock(const CoverArt& cover) {
  std::string out;
  putBe32(out, 3);  // front cover
  putBe32(out, static_cast<uint32_t>(cover.mime.size()));
  out += cover.mime;
  putBe32(out, 0);  // no description
  putBe32(out, cover.width);
  putBe32(out, cover.height);
  putBe32(out, cover.depth);
  putBe32(out, 0);  // not an indexed image
  putBe32(out, static_cast<uint32_t>(cover.bytes.size()));
  out += cover.bytes;
  return out;
}

}  // namespace kestrova
