// WAV PCM and FLAC through libsndfile, writing the atomic temporary file
// through its descriptor (libsndfile seeks back to complete the header).
// Soundtracks in FLAC are coded by encode_flac.cpp; libsndfile's FLAC, one
// libFLAC encoder on one thread, stays as the single-stream reference its
// tests and benchmark compare with.
// The writes go through our own callbacks: libsndfile does not always pass
// on a failed write of its FLAC coder, and a short file must never be
// committed.
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "base/atomic_file.h"

namespace kestrova {

namespace {

// The temporary file as libsndfile's virtual file, remembering any failure.
struct Descriptor {
  int fd = -1;
  bool failed = false;
  sf_count_t end = 0;  // the furthest byte written

  static Descriptor& of(void* user) { return *static_cast<Descriptor*>(user); }
  static sf_count_t length(void* user) {
    const off_t at = ::lseek(of(user).fd, 0, SEEK_CUR);
    const off_t end = ::lseek(of(user).fd, 0, SEEK_END);
    ::lseek(of(user).fd, at, SEEK_SET);
    return end;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    const off_t at = ::lseek(of(user).fd, static_cast<off_t>(offset), whence);
    if (at < 0) of(user).failed = true;
    return at;
  }
  static sf_count_t read(void* p, sf_count_t n, void* user) {
    const ssize_t got = ::read(of(user).fd, p, static_cast<std::size_t>(n));
    return got < 0 ? 0 : got;
  }
  static sf_count_t write(const void* p, sf_count_t n, void* user) {
    const char* bytes = static_cast<const char*>(p);
    sf_count_t done = 0;
    while (done < n) {
      const ssize_t put = ::write(of(user).fd, bytes + done, static_cast<std::size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        of(user).failed = true;
        break;
      }
      done += put;
    }
    const off_t at = ::lseek(of(user).fd, 0, SEEK_CUR);
    if (at > of(user).end) of(user).end = at;
    return done;
  }
  static sf_count_t tell(void* user) { return ::lseek(of(user).fd, 0, SEEK_CUR); }
};

class SndfileEncoder : public SoundEncoder {
 public:
  ~SndfileEncoder() override {
    if (sf_) sf_close(sf_);
    file_.discard();
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    spec_ = request;
    if (request.bits != 16 && request.bits != 24) return false;
    if (!file_.open(path)) return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(request.rate);
    info.channels = static_cast<int>(request.channels);
    const int major = request.format == EncodeFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    info.format = major | (request.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    io_.fd = file_.descriptor();
    static SF_VIRTUAL_IO callbacks{Descriptor::length, Descriptor::seek, Descriptor::read, Descriptor::write,
                                   Descriptor::tell};
    sf_ = sf_open_virtual(&callbacks, SFM_WRITE, &info, &io_);
    if (!sf_) return false;
    if (!request.title.empty()) sf_set_string(sf_, SF_STR_TITLE, request.title.c_str());
    if (!request.encoder.empty()) sf_set_string(sf_, SF_STR_SOFTWARE, request.encoder.c_str());
    return true;
  }

  bool write(const float* frames, std::size_t n) override {
    if (failed_ || !sf_) return false;
    // Whole numbers on the file's grid, in 32-bit words (libsndfile keeps
    // the top bits for 16- and 24-bit files).
    const std::size_t count = n * spec_.channels;
    words_.resize(count);
    roundToPcmGrid(frames, count, spec_.bits, words_.data());
    const int shift = spec_.bits == 24 ? 8 : 16;
    for (std::size_t k = 0; k < count; ++k) words_[k] *= 1 << shift;
    if (sf_write_int(sf_, words_.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) ||
        io_.failed) {
      failed_ = true;
      reason_ = kWriteRefused;
    }
    return !failed_;
  }

  bool finish() override {
    if (!sf_) return false;
    const bool closed = sf_close(sf_) == 0;
    sf_ = nullptr;
    if (failed_ || !closed || io_.failed) {
      reason_ = kWriteRefused;
      file_.discard();
      return false;
    }
    // Its length is checked; a WAV file carries no chapters, and this
    // FLAC coder is the reference of the tests, which give none.
    return commitVerified(file_, WrittenStream{EncodeFormat::Wav, static_cast<uint64_t>(io_.end)}, reason_);
  }

 private:
  EncodeRequest spec_;
  AtomicFile file_;
  Descriptor io_;
  SNDFILE* sf_ = nullptr;
  bool failed_ = false;
  std::vector<int32_t> words_;  // int32_t is int here
};

}  // namespace

std::unique_ptr<SoundEncoder> openSndfileEncoder(const std::string& path, const EncodeRequest& request) {
  auto encoder = std::make_unique<SndfileEncoder>();
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

std::string sndfileVersion() {
  char buf[128] = {};
  sf_command(nullptr, SFC_GET_LIB_VERSION, buf, sizeof buf);
  return buf;
}

}  // namespace kestrova
