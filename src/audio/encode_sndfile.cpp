// WAV PCM and FLAC through libsndfile, writing the atomic temporary file
// through its descriptor (libsndfile seeks back to complete the header).
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "audio/atomic_file.h"
#include "audio/encode.h"
#include "audio/encode_parts.h"

namespace kestrova {

namespace {

// Used as open, then write any number of times, then finish. Dropping the encoder without finish
// closes libsndfile's handle before the temporary file is discarded.
class SndfileEncoder : public SoundEncoder {
 public:
  ~SndfileEncoder() override {
    if (sf_) sf_close(sf_);
    file_.discard();
  }

  bool open(const std::string& path, const EncodeSpec& spec) {
    spec_ = spec;
    if (spec.bits != 16 && spec.bits != 24) return false;
    if (!file_.open(path)) return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(spec.rate);
    info.channels = static_cast<int>(spec.channels);
    const int major = spec.format == EncodeFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    info.format = major | (spec.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    // SF_FALSE leaves the descriptor open after sf_close, so file_ still owns it when committing.
    sf_ = sf_open_fd(file_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!sf_) return false;
    if (!spec.title.empty()) sf_set_string(sf_, SF_STR_TITLE, spec.title.c_str());
    if (!spec.encoder.empty()) sf_set_string(sf_, SF_STR_SOFTWARE, spec.encoder.c_str());
    scale_ = spec.bits == 24 ? 8388608.0 : 32768.0;
    return true;
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_ || !sf_) return false;
    // Whole numbers on the file's grid, in 32-bit words (libsndfile keeps
    // the top bits for 16- and 24-bit files).
    const std::size_t count = n * spec_.channels;
    words_.resize(count);
    // Full scale is asymmetric: at 16 bits, 1.0 rounds to 32768 and is held to 32767, while -1.0
    // reaches -32768.
    const double top = scale_ - 1.0;
    const int shift = spec_.bits == 24 ? 8 : 16;
    for (std::size_t k = 0; k < count; ++k) {
      double v = std::nearbyint(static_cast<double>(frames[k]) * scale_);
      v = v > top ? top : v < -scale_ ? -scale_ : v;
      // At 16 bits, 0.5 becomes 16384, then 16384 * 65536 = 1073741824. Multiplying avoids
      // left-shifting a negative number.
      words_[k] = static_cast<int>(v) * (1 << shift);
    }
    // A short write is remembered: later writes are refused and finish discards the file.
    if (sf_write_int(sf_, words_.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
      failed_ = true;
    return !failed_;
  }

  bool finish() override {
    if (!sf_) return false;
    // Closing completes the header, so it must precede the commit. Clearing sf_ prevents a second
    // close in the destructor and makes another finish return false.
    const bool closed = sf_close(sf_) == 0;
    sf_ = nullptr;
    if (failed_ || !closed) {
      file_.discard();
      return false;
    }
    return file_.commit();
  }

 private:
  EncodeSpec spec_;
  AtomicFile file_;
  SNDFILE* sf_ = nullptr;
  double scale_ = 32768.0;
  bool failed_ = false;
  std::vector<int> words_;
};

}  // namespace

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeSpec& spec) {
  auto encoder = std::make_unique<SndfileEncoder>();
  // Returning here destroys the encoder, whose destructor discards the temporary file.
  if (!encoder->open(path, spec)) return nullptr;
  return encoder;
}

std::string sndfileVersion() {
  char buf[128] = {};
  sf_command(nullptr, SFC_GET_LIB_VERSION, buf, sizeof buf);
  return buf;
}

}  // namespace kestrova
