// Tools of the reliability tests: private folders, file contents and folder
// listings, small clips, kestrova-cli run with a time limit, and children
// that write under a file-size limit or are killed in the middle of their
// writing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "assembly/build.h"
#include "audio/wav_image.h"
#include "base/byteio.h"
#include "support/limited_child.h"

namespace kestrova::reliability {

// A private folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-reliability-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (path_.empty()) return;
    // Give back the rights a test may have taken from its folders.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The names in a folder (not recursive), sorted; empty when it is missing.
inline std::set<std::string> listFolder(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

// Every path under `root`, relative to it, sorted.
inline std::set<std::string> listTree(const std::string& root) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    paths.insert(std::filesystem::relative(it->path(), root, ec).string());
  return paths;
}

// Whether `name` is the temporary name AtomicFile gives a file beside
// `target`: a dot, the target's name (cut to 200 bytes), a dot, the
// writer's process id, a dot and six characters from mkstemp.
inline bool isTempNameOf(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target.substr(0, 200) + ".";
  if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t randomAt = name.size() - 6;
  if (name[randomAt - 1] != '.') return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     name.begin() + static_cast<std::ptrdiff_t>(randomAt - 1), digit) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(randomAt), name.end(), alnum);
}

// --- clips -----------------------------------------------------------------

// A 16-bit mono PCM WAV file of n samples at `rate`, sample k = f(k).
template <typename F>
std::string pcm16MonoFile(uint32_t rate, std::size_t n, F f) {
  WavHeader h;
  h.sampleRate = rate;
  h.byteRate = rate * 2;
  h.dataSize = static_cast<uint32_t>(2 * n);
  h.riffSize = h.dataSize + 36;
  std::string bytes(kWavHeaderSize + 2 * n, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  h.write(p);
  for (std::size_t k = 0; k < n; ++k) putI16(p + kWavHeaderSize + 2 * k, static_cast<int16_t>(f(k)));
  return bytes;
}

// A 22 050 Hz 16-bit mono image of n samples, sample k = f(k).
template <typename F>
WavImage pcm16MonoImage(std::size_t n, F f) {
  WavImage image = WavImage::allocate(kWavHeaderSize + 2 * n);
  image.setHeader(WavHeader::workingForm(static_cast<uint32_t>(2 * n)));
  for (std::size_t k = 0; k < n; ++k) putI16(image.samples() + 2 * k, static_cast<int16_t>(f(k)));
  return image;
}

// --- children ----------------------------------------------------------------

// How a child ended: its exit code, or 1000 + the signal that ended it.
inline int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return -1;
}

// Runs `body` in a forked child whose files may not grow past `limitBytes`
// (RLIMIT_FSIZE; SIGXFSZ ignored, so a write past the limit fails with
// EFBIG as on a full disk). Returns body's result (0 .. 255), or as
// waitChild says.
inline int runWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limitBytes, limitBytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(254);
    ::_exit(body() & 0xFF);
  }
  return pid < 0 ? -1 : waitChild(pid);
}

// kestrova-cli, run in `cwd` with `args`, its output gathered in files of
// `scratch`; killed past `limit`, its address space bounded to
// `addressSpace` bytes (0: unbounded; see runLimitedChild).
struct CliRun {
  int exitCode = -1;  // -1 when it did not exit
  bool timedOut = false;
  int signal = 0;
  std::string out, err;
};

inline CliRun runCli(const std::string& cwd, const std::vector<std::string>& args, const std::string& scratch,
                     std::chrono::milliseconds limit = std::chrono::minutes(2), std::size_t addressSpace = 0) {
  const std::string outPath = scratch + "/cli.out", errPath = scratch + "/cli.err";
  const testsupport::ChildOutcome child = testsupport::runLimitedChild(limit, addressSpace, [&](std::string&) {
    if (::chdir(cwd.c_str()) != 0) return 120;
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) return 121;
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(KESTROVA_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KESTROVA_CLI, argv.data());
    return 122;
  });
  CliRun run;
  run.exitCode = child.exitCode;
  run.timedOut = child.timedOut;
  run.signal = child.signal;
  run.out = readBytes(outPath);
  run.err = readBytes(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

// What the killed writers left.
struct KillOutcome {
  int rounds = 0;
  int foundA = 0;         // the target held A after the kill
  int foundB = 0;         // the target held B
  int torn = 0;           // the target held anything else, or was missing
  int leftoverTemps = 0;  // temporary files beside the target after a kill
  int strangers = 0;      // any other new file in the folder
};

// Kills a writer at random moments: each round forks a child that writes
// A, B, A, B, ... to the target through `write(0 or 1)` without end, lets it
// run for a random time and kills it with SIGKILL. The target holds A before
// the first round. After each kill the target is compared with A and B and
// the folder is looked at; temporary files are counted and removed.
// Delays are drawn from a seeded generator, from 0 to a few times the time
// one write takes here.
inline KillOutcome killWhileWriting(const std::string& folder, const std::string& targetName, const std::string& a,
                                    const std::string& b, const std::function<bool(int)>& write, int rounds,
                                    uint32_t seed) {
  KillOutcome out;
  const std::string target = folder + "/" + targetName;

  // The time of one write of each content, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) write(i % 2 ? 0 : 1);
  write(0);
  const auto perWrite =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 5;
  const std::set<std::string> before = listFolder(folder);

  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> delay(0, std::max<long>(200, 3 * perWrite.count()));
  for (int r = 0; r < rounds; ++r) {
    int ready[2];
    if (::pipe(ready) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      const char go = 'g';
      if (::write(ready[1], &go, 1) != 1) ::_exit(2);
      for (int i = 1;; ++i) write(i % 2);  // B first: the target holds A
    }
    ::close(ready[1]);
    char go = 0;
    const bool started = ::read(ready[0], &go, 1) == 1;
    ::close(ready[0]);
    if (started) ::usleep(static_cast<useconds_t>(delay(rng)));
    ::kill(pid, SIGKILL);
    waitChild(pid);
    ++out.rounds;

    const std::string now = exists(target) ? readBytes(target) : std::string("\x01missing");
    if (now == a)
      ++out.foundA;
    else if (now == b)
      ++out.foundB;
    else
      ++out.torn;
    for (const std::string& name : listFolder(folder)) {
      if (before.count(name)) continue;
      if (isTempNameOf(name, targetName)) {
        ++out.leftoverTemps;
        std::error_code ec;
        std::filesystem::remove(folder + "/" + name, ec);
      } else {
        ++out.strangers;
      }
    }
  }
  return out;
}

// An observer that runs `atBusyBegin` when the build has passed its checks,
// and records that the window was made idle again.
class HookObserver : public BuildObserver {
 public:
  explicit HookObserver(std::function<void()> atBusyBegin = {}) : atBusyBegin_(std::move(atBusyBegin)) {}
  void onBusyBegin() override {
    ++begins;
    if (atBusyBegin_) atBusyBegin_();
  }
  void onBusyEnd() override { ++ends; }
  int begins = 0;
  int ends = 0;

 private:
  std::function<void()> atBusyBegin_;
};

}  // namespace kestrova::reliability
