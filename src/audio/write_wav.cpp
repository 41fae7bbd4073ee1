// Writing a 16-bit PCM image as an IMA ADPCM WAV file with 256-byte blocks.
//
// File layout: a 48-byte header (RIFF, a 20-byte "fmt " chunk ending with the
// extra-size field 2 and samplesPerBlock, "data" and its size D), then the
// blocks. The last block, when the frames do not fill it, is coded from its
// frames padded with zeros and cut after the groups its frames need.
//
// Every block starts afresh from its own first two samples, so the blocks
// are coded in parallel: runs of whole blocks (chunks) go to the worker
// pool (worker_pool.h), each coded from the image straight into one slot of
// a small ring of buffers, and the calling thread writes the chunks to the
// file in their order as they are done. The ring bounds the memory to a few
// chunks per worker, whatever the length of the image. The sound itself can come
// through a ring too (writeWavThroughRing): a chunk's frames may be
// overwritten once the chunk is written.
//
// The file is replaced atomically: it goes to a temporary file beside the
// target, which takes the target's name only once every byte is written and
// flushed. Any failure leaves an earlier file of that name as it was.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "audio/audio.h"
#include "audio/clip_path.h"
#include "audio/dsp/loudness.h"
#include "audio/wav/adpcm.h"
#include "audio/write_while_filled.h"
#include "base/atomic_file.h"
#include "base/byteio.h"
#include "base/cores.h"
#include "base/worker_pool.h"

namespace kestrova {

namespace {

constexpr std::size_t kOutHeaderBytes = 48;
// Whole blocks per chunk: 64 KiB of coded bytes.
constexpr uint64_t kChunkBlocks = 256;
// Chunks in the ring per worker thread.
constexpr std::size_t kSlotsPerWorker = 2;

uint32_t blockFrames(unsigned h) { return h == 1 ? kAdpcmMonoSamplesPerBlock : kAdpcmStereoSamplesPerBlock; }

std::size_t workersFor(uint64_t chunks) { return static_cast<std::size_t>(std::min<uint64_t>(usableCores(), chunks)); }

// Bytes kept of a final block of r frames (0 < r < s): its headers and the
// groups carrying samples 1 .. r-1 of each channel.
uint32_t shortBlockBytes(uint32_t r, unsigned h) { return 4 * h * ((r + 6) / 8 + 1); }

void writeHeader(uint8_t* p, unsigned h, uint32_t sampleRate, uint32_t s, uint32_t d) {
  std::copy_n("RIFF", 4, p);
  putU32(p + 4, d + 40);
  std::copy_n("WAVE", 4, p + 8);
  std::copy_n("fmt ", 4, p + 12);
  putU32(p + 16, 20);
  putU16(p + 20, kFormatImaAdpcm);
  putU16(p + 22, static_cast<uint16_t>(h));
  putU32(p + 24, sampleRate);
  putU32(p + 28, static_cast<uint32_t>(uint64_t{sampleRate} * kAdpcmWriteBlockBytes / s));
  putU16(p + 32, static_cast<uint16_t>(kAdpcmWriteBlockBytes));
  putU16(p + 34, 4);
  putU16(p + 36, 2);
  putU16(p + 38, static_cast<uint16_t>(s));
  std::copy_n("data", 4, p + 40);
  putU32(p + 44, d);
}

// Codes `count` whole blocks of h channels from the image's sample bytes
// at `pcm` into `out`; for mono, with `decoded`, also gives the samples
// they decode to.
void encodeWholeBlocks(const uint8_t* pcm, unsigned h, uint64_t count, uint8_t* out, int16_t* decoded = nullptr) {
  if (h == 1) {
    adpcmEncodeMonoBlocks(pcm, static_cast<std::size_t>(count), out, decoded);
    return;
  }
  std::array<int16_t, 2 * kAdpcmStereoSamplesPerBlock> frames;
  for (uint64_t b = 0; b < count; ++b, out += kAdpcmWriteBlockBytes) {
    for (std::size_t i = 0; i < frames.size(); ++i, pcm += 2) frames[i] = getI16(pcm);
    adpcmEncodeBlock(frames.data(), h, out);
  }
}

// The whole blocks of an image, coded in chunks by tasks of the worker pool
// and written in order by the calling thread. The calling thread also hands
// the chunks out: a chunk is given to the pool once its slot in the ring of
// coded chunks is free and, with a FillProgress, once its frames are final.
// Waiting for a chunk codes it here when no worker has begun it. A filling
// abandoned stops the pipeline.
class BlockPipeline {
 public:
  // ringFrames: the frames of the ring the sound comes through (a multiple
  // of a chunk's), UINT64_MAX for a whole image.
  BlockPipeline(const uint8_t* pcm, uint64_t ringFrames, unsigned h, uint64_t blocks, AtomicFile& file,
                FillProgress* progress, ImaSoundtrackMeter* meter, bool endsSound)
      : pcm_(pcm),
        ringFrames_(ringFrames),
        h_(h),
        blocks_(blocks),
        chunks_((blocks + kChunkBlocks - 1) / kChunkBlocks),
        file_(file),
        progress_(progress),
        meter_(h == 1 ? meter : nullptr),
        endsSound_(endsSound),
        heldBack_(meter_ && ringFrames >= 2 * kChunkBlocks * blockFrames(h) ? ImaSoundtrackMeter::kWarmBlocks : 0) {}

  // The whole blocks just before block `first` that a meter warms up on
  // (their frames are still in the ring: see heldBack_).
  std::size_t warmBlocksBefore(uint64_t first) const {
    return static_cast<std::size_t>(std::min<uint64_t>(first, heldBack_));
  }
  // Codes the `warm` blocks before block `first` again (the very bytes of
  // the file) into `out`, and with `decoded` gives what they decode to.
  void codeWarmBlocks(uint64_t first, std::size_t warm, uint8_t* out, int16_t* decoded = nullptr) const {
    if (warm) encodeWholeBlocks(pcm_ + frameOf(first - warm) % ringFrames_ * 2 * h_, h_, warm, out, decoded);
  }

  // Codes and writes every whole block; false when a write failed, the
  // filling was abandoned (or the working memory could not be had).
  bool run() {
    if (chunks_ == 0) return true;
    const std::size_t workers = workersFor(chunks_);
    if (workers == 1) return runHere();
    slotCount_ = workers * kSlotsPerWorker;
    slots_.reset(new (std::nothrow) uint8_t[slotCount_ * kChunkBlocks * kAdpcmWriteBlockBytes]);
    if (!slots_) return runHere();
    tasks_.resize(slotCount_);

    bool ok = true;
    for (uint64_t c = 0; c < chunks_ && ok; ++c) {
      ok = release(c);
      if (!ok) break;
      tasks_[c % slotCount_].wait();
      ok = file_.write(slot(c), chunkBytes(c));
      if (ok && progress_) progress_->markReusable(reusableAfter(c));
    }
    // No chunk is written any more: those not begun are dropped.
    for (WorkerPool::Task& task : tasks_) task.cancel();
    return ok;
  }

 private:
  uint64_t chunkBlocks(uint64_t c) const { return std::min(kChunkBlocks, blocks_ - c * kChunkBlocks); }
  std::size_t chunkBytes(uint64_t c) const { return static_cast<std::size_t>(chunkBlocks(c) * kAdpcmWriteBlockBytes); }
  uint8_t* slot(uint64_t c) const { return slots_.get() + (c % slotCount_) * kChunkBlocks * kAdpcmWriteBlockBytes; }
  uint64_t frameOf(uint64_t block) const { return block * blockFrames(h_); }
  uint64_t chunkEnd(uint64_t c) const { return frameOf(c * kChunkBlocks + chunkBlocks(c)); }
  // The frames the writer is done with once chunk c is written: those
  // before the blocks the next chunk's meter warms up on.
  uint64_t reusableAfter(uint64_t c) const {
    return chunkEnd(c) - frameOf(warmBlocksBefore(chunkEnd(c) / blockFrames(h_)));
  }

  // Codes chunk c into `out` and, with a meter, measures it: the samples
  // the coder hands out as it codes are those the file decodes to.
  void code(uint64_t c, uint8_t* out) const {
    if (!meter_) {
      encodeWholeBlocks(chunkInput(c), h_, chunkBlocks(c), out);
      return;
    }
    const uint64_t first = c * kChunkBlocks;
    const std::size_t warm = warmBlocksBefore(first);
    thread_local std::vector<int16_t> decoded;
    decoded.resize((warm + kChunkBlocks) * kAdpcmMonoSamplesPerBlock);
    std::array<uint8_t, ImaSoundtrackMeter::kWarmBlocks * kAdpcmWriteBlockBytes> warmCoded;
    codeWarmBlocks(first, warm, warmCoded.data(), decoded.data());
    const std::size_t warmFrames = warm * kAdpcmMonoSamplesPerBlock;
    encodeWholeBlocks(chunkInput(c), h_, chunkBlocks(c), out, decoded.data() + warmFrames);
    meter_->measureDecoded(frameOf(first), decoded.data(), warmFrames,
                           static_cast<std::size_t>(frameOf(chunkBlocks(c))), endsSound_ && c + 1 == chunks_);
  }
  const uint8_t* chunkInput(uint64_t c) const { return pcm_ + frameOf(c * kChunkBlocks) % ringFrames_ * 2 * h_; }

  // Before the writer takes chunk c: gives it to the pool (waiting for its
  // frames) with every chunk after it that is final and whose slot is free
  // (the chunks before c are written). False when the filling was
  // abandoned.
  bool release(uint64_t c) {
    if (c >= released_ && progress_ && !progress_->waitFor(chunkEnd(c))) return false;
    const uint64_t final = progress_ ? progress_->finalFrames() : UINT64_MAX;
    uint64_t upTo = std::max(released_, c + 1);
    const uint64_t ring = std::min(chunks_, c + slotCount_);
    while (upTo < ring && chunkEnd(upTo) <= final) ++upTo;
    for (uint64_t n = released_; n < upTo; ++n) {
      tasks_[n % slotCount_] = WorkerPool::shared().submit([this, n] { code(n, slot(n)); });
    }
    released_ = upTo;
    return true;
  }

  // Everything on the calling thread, one chunk at a time.
  bool runHere() {
    std::vector<uint8_t> buffer(kChunkBlocks * kAdpcmWriteBlockBytes);
    for (uint64_t c = 0; c < chunks_; ++c) {
      if (progress_ && !progress_->waitFor(chunkEnd(c))) return false;
      code(c, buffer.data());
      if (!file_.write(buffer.data(), chunkBytes(c))) return false;
      if (progress_) progress_->markReusable(reusableAfter(c));
    }
    return true;
  }

  const uint8_t* pcm_;
  const uint64_t ringFrames_;
  const unsigned h_;
  const uint64_t blocks_;
  const uint64_t chunks_;
  AtomicFile& file_;
  FillProgress* const progress_;
  ImaSoundtrackMeter* const meter_;  // mono only
  const bool endsSound_;             // no short block follows the whole ones
  // Blocks at the end of each written chunk whose frames stay in the ring
  // until the next chunk is written, for its meter to warm up on (none
  // without a meter, or when the ring holds a single chunk).
  const uint64_t heldBack_;

  std::unique_ptr<uint8_t[]> slots_;
  std::size_t slotCount_ = 0;
  uint64_t released_ = 0;                // chunks given to the pool
  std::vector<WorkerPool::Task> tasks_;  // per slot: the task coding its chunk (last: ends first)
};

// Tells the filler, however the writing ends, that the writer is done with
// every frame (it reads none any more).
class ReusableAtEnd {
 public:
  explicit ReusableAtEnd(FillProgress* progress) : progress_(progress) {}
  ~ReusableAtEnd() {
    if (progress_) progress_->markReusable(UINT64_MAX);
  }
  ReusableAtEnd(const ReusableAtEnd&) = delete;
  ReusableAtEnd& operator=(const ReusableAtEnd&) = delete;

 private:
  FillProgress* progress_;
};

// writeWav, with each block coded once `progress` (if any) says its frames
// are final. With ringFrames, the image is a ring of that many frames the
// sound of `frames` frames comes through; otherwise (UINT64_MAX) the frames
// are the ones the image holds.
AudioResult writeImage(const std::string& folder, const std::string& name, const WavImage* image, int formatCode,
                       FillProgress* progress, uint64_t ringFrames = UINT64_MAX, uint64_t frames = 0,
                       ImaSoundtrackMeter* meter = nullptr) {
  const auto refused = [](AudioFailure kind, AudioField field) { return AudioResult::failure(kind, field); };
  const ReusableAtEnd done(progress);
  // Every refusal comes before anything is created, so a refused call
  // never touches a file.
  if (!image || image->empty()) return refused(AudioFailure::NotASoundFile, AudioField::Image);
  if (image->formatTag() != kFormatPcm || formatCode != kFormatImaAdpcm)
    return refused(AudioFailure::UnsupportedCoding, AudioField::FormatTag);
  if (image->bitsPerSample() != 16) return refused(AudioFailure::UnsupportedCoding, AudioField::BitsPerSample);
  const unsigned h = image->channels();
  if (h != 1 && h != 2) return refused(AudioFailure::UnsupportedCoding, AudioField::Channels);

  const uint32_t s = blockFrames(h);
  // Never read past the image's block, whatever its dataSize claims.
  const uint64_t held = image->blockSize() - kWavHeaderSize;
  if (ringFrames == UINT64_MAX) {
    const uint64_t dataBytes = std::min<uint64_t>(image->dataSize(), held);
    frames = dataBytes / (2 * h);
  } else if (ringFrames == 0 || ringFrames % (kChunkBlocks * s) != 0 || ringFrames > held / (2 * h) ||
             frames * h > uint64_t{INT32_MAX}) {
    return refused(AudioFailure::UnsupportedCoding, AudioField::Image);
  }
  const uint64_t wholeBlocks = frames / s;
  const uint32_t r = static_cast<uint32_t>(frames % s);
  const uint32_t tailBytes = r ? shortBlockBytes(r, h) : 0;
  // At most 2^31 frames give at most ~1.1e9 bytes: D and 48 + D fit.
  const uint32_t d = static_cast<uint32_t>(wholeBlocks * kAdpcmWriteBlockBytes + tailBytes);

  AtomicFile file;
  if (!file.open(clipPathForLoad(folder, name))) return refused(AudioFailure::WriteFailed, AudioField::None);

  uint8_t header[kOutHeaderBytes];
  writeHeader(header, h, image->sampleRate(), s, d);
  bool ok = file.write(header, sizeof header);

  BlockPipeline blocks(image->samples(), ringFrames, h, wholeBlocks, file, progress, meter, r == 0);
  ok = ok && blocks.run();

  if (ok && r) {
    ok = !progress || progress->waitFor(frames);
    // The short block: its frames, then frames of zeros up to s.
    std::array<int16_t, kAdpcmMonoSamplesPerBlock> pcm{};
    static_assert(kAdpcmMonoSamplesPerBlock >= 2 * kAdpcmStereoSamplesPerBlock);
    const uint8_t* src = image->samples() + wholeBlocks * s % ringFrames * 2 * h;
    for (std::size_t i = 0; ok && i < std::size_t{r} * h; ++i, src += 2) pcm[i] = getI16(src);
    uint8_t coded[kAdpcmWriteBlockBytes];
    adpcmEncodeBlock(pcm.data(), h, coded);
    ok = ok && file.write(coded, tailBytes);
    if (ok && meter && h == 1) {
      const std::size_t warm = blocks.warmBlocksBefore(wholeBlocks);
      std::array<uint8_t, ImaSoundtrackMeter::kWarmBlocks * kAdpcmWriteBlockBytes> warmCoded;
      blocks.codeWarmBlocks(wholeBlocks, warm, warmCoded.data());
      meter->measureCoded(wholeBlocks * s, warmCoded.data(), warm, coded, 1, tailBytes, true);
    }
  }
  // The temporary file is gone.
  if (!ok || !file.commit()) return refused(AudioFailure::WriteFailed, AudioField::None);
  return AudioResult::success(static_cast<int32_t>(kOutHeaderBytes + d));
}

}  // namespace

AudioResult writeWavFile(const std::string& folder, const std::string& name, const WavImage* image, int formatCode) {
  return writeImage(folder, name, image, formatCode, nullptr);
}

int32_t writeWav(const std::string& folder, const std::string& name, const WavImage* image, int formatCode) {
  return resultCode(writeWavFile(folder, name, image, formatCode), AudioCall::Write);
}

int32_t writeWavWhileFilled(const std::string& folder, const std::string& name, const WavImage* image, int formatCode,
                            FillProgress& progress) {
  return resultCode(writeImage(folder, name, image, formatCode, &progress), AudioCall::Write);
}

uint64_t ringFramesForWriting(unsigned channels, uint64_t frames) {
  const uint64_t chunkFrames = kChunkBlocks * blockFrames(channels == 2 ? 2 : 1);
  const uint64_t chunks = std::max<uint64_t>(1, (frames + chunkFrames - 1) / chunkFrames);
  // The chunks the workers code and the writer holds, and two for the
  // filler to go on with meanwhile.
  const uint64_t inHand = workersFor(chunks) * kSlotsPerWorker + 2;
  return std::min(chunks, inHand) * chunkFrames;
}

AudioResult writeWavFileThroughRing(const std::string& folder, const std::string& name, const WavImage* ring,
                                    uint64_t frames, int formatCode, FillProgress& progress,
                                    ImaSoundtrackMeter* meter) {
  // The ring's frames are what its block holds (checked by writeImage).
  const unsigned h = ring && !ring->empty() ? ring->channels() : 0;
  const uint64_t ringFrames = h ? (ring->blockSize() - kWavHeaderSize) / (2 * h) : 0;
  return writeImage(folder, name, ring, formatCode, &progress, ringFrames, frames, meter);
}

int32_t writeWavThroughRing(const std::string& folder, const std::string& name, const WavImage* ring, uint64_t frames,
                            int formatCode, FillProgress& progress, ImaSoundtrackMeter* meter) {
  return resultCode(writeWavFileThroughRing(folder, name, ring, frames, formatCode, progress, meter), AudioCall::Write);
}

}  // namespace kestrova
