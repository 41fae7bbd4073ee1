/*
 * Reads one sound file and fills in a DeliveredFile with its coding, bit rate, loudness, peaks,
 * RMS, noise floor and room tone. libsndfile is tried first; when it cannot open the file, an MP4
 * or ADTS stream is decoded to a WAV image in memory instead. Both ways feed interleaved floats in
 * blocks to a Gatherer, which passes each block to the loudness meter and to the 10 ms windows
 * while keeping its own peak and sum of squares. Rate and channels must be in the result before
 * the Gatherer is built and finished, since its durations are worked out from them.
 */
#include "audio/delivered_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/compressed/compressed_decoder.h"
#include "audio/compressed/decode_compressed.h"
#include "audio/compressed/mpeg_header.h"
#include "audio/dsp/loudness.h"
#include "base/byte_source.h"

namespace kestrova {

namespace {

// Lets a unique_ptr own the handle, so that every early return closes the file.
struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

std::string codecOf(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int sub = format & SF_FORMAT_SUBMASK;
  // Decided by the container before the subtype is looked at: a FLAC file carries a PCM subtype
  // for its sample width and would otherwise come out as "pcm", which readDeliveredFile leaves
  // without a bit rate.
  if (major == SF_FORMAT_FLAC) return "flac";
  switch (sub) {
    case SF_FORMAT_VORBIS:
      return "vorbis";
    case SF_FORMAT_OPUS:
      return "opus";
    case SF_FORMAT_MPEG_LAYER_I:
      return "mp1";
    case SF_FORMAT_MPEG_LAYER_II:
      return "mp2";
    case SF_FORMAT_MPEG_LAYER_III:
      return "mp3";
    case SF_FORMAT_ALAW:
      return "alaw";
    case SF_FORMAT_ULAW:
      return "ulaw";
    case SF_FORMAT_IMA_ADPCM:
      return "ima-adpcm";
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return "pcm-float";
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return "pcm";
    default:
      return "other";
  }
}

// Amplitudes take a factor of 20 and mean squares, being powers, a factor of 10, so both give the
// same level: an amplitude of 0.5 and a mean square of 0.25 are each about -6.02 dBFS. Digital
// silence gives minus infinity.
double dbfs(double amplitude) { return amplitude > 0 ? 20.0 * std::log10(amplitude) : -HUGE_VAL; }
double dbfsOfMeanSquare(double meanSquare) { return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -HUGE_VAL; }

// The 10 ms windows' levels, kept to find the room tone at each end and the
// quietest half second.
class Windows {
 public:
  // A window is 480 frames at 48000 Hz; the division rounds down, and the floor of 1 keeps rates
  // under 100 Hz from giving windows of no length.
  Windows(uint32_t rate, unsigned channels) : length_(std::max<uint64_t>(1, rate / 100)), channels_(channels) {}

  void add(const float* interleaved, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (unsigned c = 0; c < channels_; ++c) {
        const double v = interleaved[i * channels_ + c];
        sum_ += v * v;
      }
      ++frames_;
      if (++filled_ == length_) flush();
    }
  }
  // Call it once after the last add: it closes a window left part full, which is averaged over the
  // frames it really has. The check keeps flush from dividing by zero.
  void finish() {
    if (filled_ > 0) flush();
  }

  // Seconds of windows under the ceiling from the start, and from the end.
  double headSeconds(uint32_t rate) const { return seconds(run(meanSquares_.begin(), meanSquares_.end()), rate); }
  double tailSeconds(uint32_t rate) const { return seconds(run(meanSquares_.rbegin(), meanSquares_.rend()), rate); }

  // The quietest half second: this many windows.
  std::size_t halfSecond(uint32_t rate) const { return std::max<std::size_t>(1, rate / 2 / length_); }

  // The lowest RMS over `count` consecutive windows (the whole file when it
  // is shorter).
  double quietestDbfs(std::size_t count) const {
    if (meanSquares_.empty()) return -HUGE_VAL;
    count = std::min(count, meanSquares_.size());
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += meanSquares_[i];
    double lowest = sum;
    for (std::size_t i = count; i < meanSquares_.size(); ++i) {
      // Slides by one window, adding the newcomer and dropping the oldest, so the cost does not
      // grow with count. With count 2 and mean squares 4, 1, 1, 9 the sums are 5, 2 and 10, and
      // the lowest mean is 2 / 2 = 1.
      sum += meanSquares_[i] - meanSquares_[i - count];
      lowest = std::min(lowest, sum);
    }
    // Repeated adding and subtracting can leave a sum a hair below zero by rounding, hence the
    // clamp.
    return dbfsOfMeanSquare(std::max(0.0, lowest) / static_cast<double>(count));
  }

 private:
  void flush() {
    meanSquares_.push_back(sum_ / static_cast<double>(filled_ * channels_));
    sum_ = 0;
    filled_ = 0;
  }
  double seconds(std::size_t windows, uint32_t rate) const {
    // The last window may be short: never more than the file.
    const double whole = static_cast<double>(windows * length_) / rate;
    // For 48100 frames at 48000 Hz, 101 windows would make 1.01 s; the cap gives about 1.002 s.
    return std::min(whole, static_cast<double>(frames_) / rate);
  }
  template <typename It>
  std::size_t run(It begin, It end) const {
    // The windows hold mean squares, so the ceiling is turned into a power once: -50 dBFS becomes
    // 0.00001, and no window needs a logarithm. A window exactly at the ceiling ends the run.
    const double ceiling = std::pow(10.0, kRoomToneCeilingDbfs / 10.0);
    return static_cast<std::size_t>(std::find_if(begin, end, [ceiling](double m) { return m >= ceiling; }) - begin);
  }

  uint64_t length_;
  unsigned channels_;
  double sum_ = 0;
  uint64_t filled_ = 0;
  uint64_t frames_ = 0;
  std::vector<double> meanSquares_;
};

// Everything the rules look at, gathered block by block.
class Gatherer {
 public:
  Gatherer(uint32_t rate, unsigned channels) : meter_(rate, channels), windows_(rate, channels), channels_(channels) {}
  bool ok() const { return meter_.ok(); }

  void add(const float* interleaved, std::size_t frames) {
    const std::size_t samples = frames * channels_;
    for (std::size_t i = 0; i < samples; ++i) {
      const double v = interleaved[i];
      peak_ = std::max(peak_, std::fabs(v));
      sumSquares_ += v * v;
    }
    meter_.add(interleaved, frames);
    windows_.add(interleaved, frames);
    frames_ += frames;
  }

  // The windows are closed first, as the noise floor and both ends are read from them. With no
  // frames, the RMS keeps its default of minus infinity instead of becoming 0 / 0.
  void finish(DeliveredFile& out) {
    windows_.finish();
    out.frames = frames_;
    out.seconds = static_cast<double>(frames_) / out.rate;
    out.loudness = meter_.figures();
    out.samplePeakDbfs = dbfs(peak_);
    if (frames_ > 0) out.rmsDbfs = dbfsOfMeanSquare(sumSquares_ / static_cast<double>(frames_ * channels_));
    out.noiseFloorDbfs = windows_.quietestDbfs(windows_.halfSecond(out.rate));
    out.headToneSeconds = windows_.headSeconds(out.rate);
    out.tailToneSeconds = windows_.tailSeconds(out.rate);
  }

 private:
  LoudnessMeter meter_;
  Windows windows_;
  unsigned channels_;
  double peak_ = 0;
  double sumSquares_ = 0;
  uint64_t frames_ = 0;
};

// Both readers pass through here before dividing by rate or channels. A negative count from
// libsndfile has become a huge unsigned value by then and is refused too.
bool validLayout(uint32_t rate, unsigned channels, std::string& error) {
  if (channels < 1 || channels > 8 || rate < 1 || rate > 768000) {
    error = "no channels or rate the meter takes";
    return false;
  }
  return true;
}

// A file libsndfile reads: its samples as floats, block by block.
bool readWithSndfile(SNDFILE* sf, const SF_INFO& info, const std::string& path, DeliveredFile& out,
                     std::string& error) {
  out.codec = codecOf(info.format);
  out.rate = static_cast<uint32_t>(info.samplerate);
  out.channels = static_cast<unsigned>(info.channels);
  if (!validLayout(out.rate, out.channels, error)) return false;
  if (out.codec == "mp3" || out.codec == "mp2" || out.codec == "mp1") {
    FileByteSource source(path);
    MpegFrame frame;
    if (firstMpegFrame(source, frame)) out.bitrateKbps = frame.kbps;
  }
  if (out.codec == "mp3" || out.codec == "mp2" || out.codec == "mp1" || out.codec == "vorbis" || out.codec == "opus")
    out.constantBitrate = sf_command(sf, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT;
  Gatherer gather(out.rate, out.channels);
  if (!gather.ok()) {
    error = "the meter cannot be set up";
    return false;
  }
  constexpr sf_count_t kFrames = 16384;
  std::vector<float> buf(static_cast<std::size_t>(kFrames) * out.channels);
  for (;;) {
    const sf_count_t got = sf_readf_float(sf, buf.data(), kFrames);
    if (got <= 0) break;
    gather.add(buf.data(), static_cast<std::size_t>(got));
  }
  // A read gives no frames both at the end and on failure; only the handle's error state tells
  // them apart, so a file that breaks off midway is not reported with figures from its first part.
  if (const int readError = sf_error(sf); readError != SF_ERR_NO_ERROR) {
    error = sf_error_number(readError);
    return false;
  }
  gather.finish(out);
  return true;
}

// AAC (M4A, ADTS), which libsndfile does not read: decoded by FFmpeg's
// module into a 16-bit image, then read as floats.
bool readWithFfmpeg(const std::string& path, DeliveredFile& out, std::string& error) {
  FileByteSource source(path);
  const CompressedKind kind = source.isOpen() ? sniffCompressed(source) : CompressedKind::None;
  if (kind != CompressedKind::Mp4 && kind != CompressedKind::Adts) return false;
  std::vector<uint8_t> wav;
  if (const AudioResult r = decodeCompressedToWav(source, wav); !r.ok() || wav.size() < kWavHeaderSize) {
    error = r.ok() ? "no sound in the file" : r.describe();
    return true;
  }
  const WavHeader h = WavHeader::read(wav.data());
  out.codec = "aac";
  out.rate = h.sampleRate;
  out.channels = h.channels;
  if (h.bitsPerSample != 16 || !validLayout(out.rate, out.channels, error)) {
    if (error.empty()) error = "no samples the meter takes";
    return true;
  }
  Gatherer gather(out.rate, out.channels);
  if (!gather.ok()) {
    error = "the meter cannot be set up";
    return true;
  }
  // Two bytes a sample; an incomplete last frame is dropped by the division.
  const std::size_t frames = (wav.size() - kWavHeaderSize) / (2u * out.channels);
  constexpr std::size_t kFrames = 16384;
  std::vector<float> buf(kFrames * out.channels);
  for (std::size_t at = 0; at < frames; at += kFrames) {
    const std::size_t n = std::min(kFrames, frames - at);
    const uint8_t* p = wav.data() + kWavHeaderSize + at * 2u * out.channels;
    // Joins the little-endian bytes and restores the sign through int16_t: 0x00 0x80 becomes
    // -32768, which scales to -1.0.
    for (std::size_t i = 0; i < n * out.channels; ++i)
      buf[i] = static_cast<float>(static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8))) / 32768.0f;
    gather.add(buf.data(), n);
  }
  gather.finish(out);
  if (out.seconds > 0) out.bitrateKbps = static_cast<double>(source.size()) * 8.0 / out.seconds / 1000.0;
  return true;
}

}  // namespace

bool readDeliveredFile(const std::string& path, DeliveredFile& out, std::string& error) {
  out = DeliveredFile();
  error.clear();
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> sf(sf_open(path.c_str(), SFM_READ, &info));
  if (!sf) {
    // Kept before the second attempt, so that a file neither way can read is reported with
    // libsndfile's reason.
    const std::string why = sf_strerror(nullptr);
    if (readWithFfmpeg(path, out, error)) return error.empty();
    error = why;
    return false;
  }
  if (!readWithSndfile(sf.get(), info, path, out, error)) return false;
  // Still 0 as well for an MPEG file in which no first frame was found. As an example, 960000
  // bytes over 60 s give 128 kbps.
  if (out.bitrateKbps == 0 && out.seconds > 0 && out.codec != "pcm" && out.codec != "pcm-float") {
    // Lossy or lossless codings without a frame header to read: the mean
    // over the file (its tags included).
    FileByteSource source(path);
    out.bitrateKbps = static_cast<double>(source.size()) * 8.0 / out.seconds / 1000.0;
  }
  return true;
}

}  // namespace kestrova
