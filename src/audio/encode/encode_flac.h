// FLAC soundtracks coded on every core. The stream is cut into segments of
// a fixed number of blocks; each segment is coded by a libFLAC encoder of
// its own on the worker pool while the caller goes on giving frames, and
// the coded frames are renumbered for their place in the whole stream and
// written in order. The metadata (STREAMINFO with the MD5 of the samples,
// and the title and software tags) is written here.
//
// The grid of segments never depends on the machine, and libFLAC codes each
// frame from that frame's samples alone, so the file is the same bytes
// whatever the number of threads, and the same frames a single libFLAC
// encoder at that level would have written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/encode/encode.h"

namespace kestrova {

class WorkerPool;

// libFLAC's compression level of the soundtracks (libsndfile's, which wrote
// them before: files keep their size) and its block size at that level.
inline constexpr unsigned kFlacCompressionLevel = 5;
inline constexpr uint32_t kFlacBlockFrames = 4096;
// Blocks per segment: about 2.7 s at 48 kHz, 1 MB of stereo samples.
inline constexpr uint32_t kFlacSegmentBlocks = 32;
inline constexpr uint64_t kFlacSegmentFrames = uint64_t{kFlacBlockFrames} * kFlacSegmentBlocks;

// A FLAC encoder writing `path` atomically whose segments are coded on
// `pool` (which must outlive it); null when the request is refused or the
// temporary file cannot be created. At most a few segments more than the
// pool has workers are held at once: write() waits for the oldest when
// they are all taken.
std::unique_ptr<SoundEncoder> openFlacEncoder(const std::string& path, const EncodeRequest& request, WorkerPool& pool);

// Whether the `n` bytes at `f` are one whole FLAC frame: its sync code,
// and the checksums of its header (CRC-8) and of itself (CRC-16).
bool flacFrameIntact(const uint8_t* f, std::size_t n);

// "libFLAC 1.4.2".
std::string flacVersion();

}  // namespace kestrova
