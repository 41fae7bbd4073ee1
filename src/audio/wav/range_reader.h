// The data of a clip read by ranges, several at once for a large clip.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/byte_source.h"
#include "base/cores.h"
#include "base/worker_pool.h"

namespace kestrova {

// Opens the clip's file once more, for a worker thread; null when it cannot.
using SourceOpener = std::function<std::unique_ptr<ByteSource>()>;

// What a range's work answers when it converted its whole range.
inline constexpr uint64_t kRangeComplete = UINT64_MAX;

// The data of a clip, read by ranges of whole units (frames, blocks, bytes):
// a large clip's ranges go to several threads, each reading its own range
// through its own handle of the file and writing its own part of the image
// (tasks of the worker pool); the calling thread takes the first range
// through the source it was given.
// work(source, first, count) converts units first .. first + count - 1 and
// returns kRangeComplete, or the offset in the image's samples where its
// output stopped because the file's bytes ran short. The result is the
// smallest such offset of all ranges (kRangeComplete when none): as after
// one pass from the start, everything from there on is the caller's to
// silence.
class RangeReader {
 public:
  // A clip's data is read on several threads when each gets at least this
  // many bytes of it.
  static constexpr uint64_t kBytesPerThread = uint64_t{4} << 20;

  // `open` may be null (an in-memory source): one range, on the caller.
  RangeReader(ByteSource& source, const SourceOpener* open) : source_(source), open_(open) {}

  // Ranges hold whole multiples of `align` units, each unit `bytesPerUnit`
  // bytes of the file.
  template <typename Work>
  uint64_t run(uint64_t units, uint64_t align, uint64_t bytesPerUnit, Work work) {
    std::size_t threads = 1;
    if (open_ && *open_ && units > 0) {
      const uint64_t byBytes = units * bytesPerUnit / kBytesPerThread;
      const uint64_t cores = usableCores();
      threads = static_cast<std::size_t>(std::max<uint64_t>(1, std::min(cores, byBytes)));
    }
    if (threads == 1) return work(source_, 0, units);

    const uint64_t per = ((units + threads - 1) / threads + align - 1) / align * align;
    std::vector<uint64_t> result(threads, kRangeComplete);
    std::vector<char> done(threads, 0);
    auto range = [&](std::size_t t, uint64_t& first, uint64_t& count) {
      first = std::min(units, t * per);
      count = std::min(per, units - first);
    };
    {
      // Ranges 1 .. threads - 1 on the pool, range 0 here; the handles
      // wait (or run a range no worker has started) before `result` ends.
      std::vector<WorkerPool::Task> tasks;
      tasks.reserve(threads - 1);
      for (std::size_t t = 1; t < threads; ++t) {
        uint64_t first, count;
        range(t, first, count);
        tasks.push_back(WorkerPool::shared().submit([&, t, first, count] {
          std::unique_ptr<ByteSource> own = (*open_)();
          if (!own) return;  // the calling thread reads this range afterwards
          result[t] = work(*own, first, count);
          done[t] = 1;
        }));
      }
      uint64_t first, count;
      range(0, first, count);
      result[0] = work(source_, first, count);
      done[0] = 1;
      for (WorkerPool::Task& task : tasks) task.wait();
    }
    uint64_t shortAt = kRangeComplete;
    for (std::size_t t = 0; t < threads; ++t) {
      if (!done[t]) {
        uint64_t first, count;
        range(t, first, count);
        result[t] = work(source_, first, count);
      }
      shortAt = std::min(shortAt, result[t]);
    }
    return shortAt;
  }

 private:
  ByteSource& source_;
  const SourceOpener* open_;
};

}  // namespace kestrova
