// Running a piece of a test that may hang or exhaust the memory: in a forked
// child, killed when it runs past a time limit, with its address space
// bounded (except under a sanitizer, whose shadow memory needs far more
// address space than any bound would leave). A hang then fails the test
// instead of the suite, and a runaway allocation ends the child alone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kestrova::testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceCanBeBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceCanBeBounded = false;
#else
inline constexpr bool kAddressSpaceCanBeBounded = true;
#endif
#else
inline constexpr bool kAddressSpaceCanBeBounded = true;
#endif

// The exit status of a child whose body threw.
inline constexpr int kChildThrew = 250;

struct ChildOutcome {
  bool timedOut = false;  // killed for running past the limit
  int exitCode = -1;      // the exit status; -1 when it did not exit
  int signal = 0;         // the signal that ended it, if one did
  std::string output;     // what the child handed back through `out`

  bool exited() const { return exitCode >= 0; }
};

// Runs `body(out)` in a child for at most `limit`, its address space bounded
// to `addressSpaceBytes` (0: unbounded). Whatever body puts in `out` comes
// back in `output`; its result is the exit status (0..255), kChildThrew when
// it threw. A body may also exec another program.
inline ChildOutcome runLimitedChild(std::chrono::milliseconds limit, std::size_t addressSpaceBytes,
                                    const std::function<int(std::string& out)>& body) {
  ChildOutcome outcome;
  int channel[2];
  if (::pipe(channel) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(channel[0]);
    if (addressSpaceBytes > 0 && kAddressSpaceCanBeBounded) {
      const rlimit bound{addressSpaceBytes, addressSpaceBytes};
      ::setrlimit(RLIMIT_AS, &bound);
    }
    // The child never returns into the test runner, whatever body throws
    // (std::bad_alloc at the address-space bound): it would run the rest of
    // the suite a second time.
    std::string out;
    int result = kChildThrew;
    try {
      result = body(out);
    } catch (...) {
      out = "the child threw";
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t put = ::write(channel[1], out.data() + at, out.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::_exit(result & 0xFF);
  }
  ::close(channel[1]);
  ::fcntl(channel[0], F_SETFL, O_NONBLOCK);
  const auto drain = [&] {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, got);
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    drain();
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ::close(channel[0]);
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      outcome.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  drain();
  ::close(channel[0]);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace kestrova::testsupport
