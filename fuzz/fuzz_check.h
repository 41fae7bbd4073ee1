// Shared helpers of the fuzz targets: a check that stops the run with a
// message (libFuzzer then keeps the input), and a per-process scratch folder
// for the targets that read their input back from a file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the run when `cond` is false. Active in every build type.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace kestrova::fuzz {

// A folder of its own for this process, removed at exit with the files the
// targets put there (a crashed run leaves it in TMPDIR).
class ScratchFolder {
 public:
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  static ScratchFolder& instance() {
    static ScratchFolder folder;
    return folder;
  }
  // The path of `name` inside the folder.
  std::string file(const char* name) const { return path_ + "/" + name; }
  // Writes `size` bytes to `path` as they stand; stops the run on failure.
  static void writeBytes(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
  }

 private:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~ScratchFolder() {
    for (const char* name : {"PARAMS", "input.seq"}) ::unlink(file(name).c_str());
    ::rmdir(path_.c_str());
  }
  std::string path_;
};

}  // namespace kestrova::fuzz
