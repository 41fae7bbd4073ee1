// The processors a job spreads over follow the process's affinity: a run
// pinned to one processor gets one worker.
#include <gtest/gtest.h>

#include "base/cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kestrova {
namespace {

TEST(UsableCores, FollowTheAffinity) {
  const unsigned all = usableCores();
  EXPECT_GE(all, 1u);
#if defined(__linux__)
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(usableCores(), all);
#endif
}

}  // namespace
}  // namespace kestrova
