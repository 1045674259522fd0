#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "support/faults.hpp"

namespace velmora::testing {
namespace {

// How a child ends, as the parent sees it. A body that throws ends its child at once: were the
// exception to leave `run_in_child` in the child, the child would go on running the rest of the
// suite, and the status would be that run's.
TEST(RunInChild, TellsHowTheChildEnded) {
  EXPECT_EQ(run_in_child([] {}), 0);
  EXPECT_EQ(run_in_child([] { _exit(3); }), 3);
  EXPECT_EQ(run_in_child([] { raise(SIGKILL); }), 128 + SIGKILL);
  EXPECT_EQ(run_in_child([] { throw std::runtime_error("thrown in the child"); }), kChildThrew);
}

}  // namespace
}  // namespace velmora::testing
