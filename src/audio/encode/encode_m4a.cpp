// AAC in M4A through FFmpeg's module (encode_aac_ffmpeg.cpp), loaded the
// first time an M4A soundtrack is written: a program that writes none never
// loads FFmpeg's libraries for it. The module writes the temporary file by
// name; it takes the target's name once the module has finished it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "audio/encode/aac_module.h"
#include "audio/encode/encode.h"
#include "audio/encode/encode_parts.h"
#include "base/atomic_file.h"
#include "base/module_loader.h"

namespace kestrova {

namespace {

// The module's entry points, usable only as a full set: one ok() test stands for a null check on
// each pointer.
struct AacModule {
  AacOpenEntry open = nullptr;
  AacWriteEntry write = nullptr;
  AacFinishEntry finish = nullptr;
  AacCloseEntry close = nullptr;
  AacErrorEntry error = nullptr;
  AacVersionEntry version = nullptr;
  AacDecodeBackEntry decodeBack = nullptr;
  bool ok() const { return open && write && finish && close && error && version && decodeBack; }
};

// The function-local static is filled once, even when several threads arrive together. A failed
// load is kept as well, so later calls find the same empty table and do not try again.
const AacModule& aacModule() {
  static const AacModule loaded = [] {
    AacModule m;
    void* handle = openModule("kestrova-ffmpeg.so", KESTROVA_FFMPEG_MODULE_BUILT);
    m.open = reinterpret_cast<AacOpenEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_open"));
    m.write = reinterpret_cast<AacWriteEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_write"));
    m.finish = reinterpret_cast<AacFinishEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_finish"));
    m.close = reinterpret_cast<AacCloseEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_close"));
    m.error = reinterpret_cast<AacErrorEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_error"));
    m.version = reinterpret_cast<AacVersionEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_version"));
    m.decodeBack = reinterpret_cast<AacDecodeBackEntry>(moduleEntry(handle, "kestrova_ffmpeg_aac_decode_back"));
    // One missing entry empties the whole table, so no caller meets a mix of set and null
    // pointers.
    if (!m.ok()) m = AacModule();
    return m;
  }();
  return loaded;
}

class M4aEncoder : public SoundEncoder {
 public:
  // After a refused open() coder_ is null, and the module's close entry may be null too, hence the
  // test. Closing here, in the body, comes before the members are destroyed, so sink_ still exists
  // while the coder that was given its address is closed.
  ~M4aEncoder() override {
    if (coder_) aacModule().close(coder_);
    file_.discard();
  }

  bool open(const std::string& path, const EncodeRequest& request) {
    const AacModule& module = aacModule();
    // Without a path, a trial coder: nothing is written, what it codes is
    // only decoded back.
    trial_ = path.empty();
    // The module is tested first, so no temporary file is created when it cannot be used.
    if (!module.ok() || (!trial_ && !file_.open(path))) return false;
    std::vector<AacTag> tags;
    if (!request.title.empty()) tags.push_back({"title", request.title.c_str()});
    if (!request.encoder.empty()) tags.push_back({"encoder", request.encoder.c_str()});
    const std::pair<const char*, const std::string*> episode[] = {
        {"artist", &request.artist}, {"album", &request.album}, {"genre", &request.genre},
        {"date", &request.date},     {"track", &request.track}, {"comment", &request.comment}};
    for (const auto& [key, value] : episode)
      if (!value->empty()) tags.push_back({key, value->c_str()});
    std::vector<AacChapter> chapters;
    for (const ChapterMark& c : request.chapters) chapters.push_back({c.startMs, c.endMs, c.title.c_str()});
    // The request takes data() of both local vectors, so they must be complete by now: a later
    // push_back could move their elements.
    const AacOpenRequest r{
        trial_ ? nullptr : file_.temporaryPath().c_str(),
        request.rate,
        request.channels,
        request.bitrateKbps,
        tags.data(),
        tags.size(),
        chapters.data(),
        chapters.size(),
        request.cover.empty() ? nullptr : reinterpret_cast<const uint8_t*>(request.cover.bytes.data()),
        request.cover.bytes.size(),
        request.cover.mime == "image/png" ? 1 : 0,
        request.cover.width,
        request.cover.height};
    // A null coder makes openM4aEncoder drop this object, which is why the other methods use
    // coder_ without testing it.
    coder_ = module.open(&r);
    return coder_ != nullptr;
  }

  // The sink is moved into the member before its address goes to the module as `user`; the lambda
  // captures nothing, so that it can convert to a plain function pointer. A second sink is
  // refused, as it would replace the one already handed over.
  bool decodeBack(DecodedSink sink) override {
    if (!sink || sink_) return false;
    sink_ = std::move(sink);
    return aacModule().decodeBack(
               coder_, [](void* user, const float* f, std::size_t n) { (*static_cast<DecodedSink*>(user))(f, n); },
               &sink_) != 0;
  }

  // A failure is final: once failed_ is set the module's write is not called again, and finish()
  // discards the file.
  bool write(const float* interleaved, std::size_t frames) override {
    if (failed_ || !aacModule().write(coder_, interleaved, frames)) failed_ = true;
    return !failed_;
  }

  bool finish() override {
    if (failed_ || !aacModule().finish(coder_)) {
      reason_ = kWriteRefused;
      file_.discard();
      return false;
    }
    // A trial never opened file_, so it has to leave before the descriptor is used.
    if (trial_) return true;
    // FFmpeg wrote the file by name: its length is what the file has, its
    // boxes are checked.
    struct stat st {};
    // The length is read only after the module's finish has succeeded, since finishing may still
    // add to the file.
    const int fd = file_.descriptor();
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      reason_ = kWriteRefused;
      file_.discard();
      return false;
    }
    return commitVerified(file_, WrittenStream{EncodeFormat::M4a, static_cast<uint64_t>(st.st_size)}, reason_);
  }

 private:
  AtomicFile file_;
  void* coder_ = nullptr;
  bool trial_ = false;
  DecodedSink sink_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SoundEncoder> openM4aEncoder(const std::string& path, const EncodeRequest& request) {
  auto encoder = std::make_unique<M4aEncoder>();
  if (!encoder->open(path, request)) return nullptr;
  return encoder;
}

// Asking for the version loads the module if nothing has yet.
std::string aacVersion() {
  const AacModule& module = aacModule();
  return module.ok() ? module.version() : "FFmpeg AAC (not available)";
}

}  // namespace kestrova
