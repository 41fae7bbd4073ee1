#include <gtest/gtest.h>

#include "project/list_entry.h"

namespace kestrova {
namespace {

TEST(ListEntry, FormatsNameAndNumber) { EXPECT_EQ(formatListEntry("intro", 45), "intro(45)"); }

}  // namespace
}  // namespace kestrova
