// zelka-stats theory: the machine's exact law alone.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace zelka {
namespace {

using testing::run_zelka_stats;
using testing::temp_dir;

TEST(theory_report, gives_the_stationary_law) {
  temp_dir folder;
  testing::run_result result = run_zelka_stats({"theory"}, folder.path());
  EXPECT_EQ(result.status, 0);
  // The first three figures add up to 1.0000. Each figure may stand anywhere in the output, and
  // one that is missing does not keep the others from being checked.
  for (const char* figure : {"0.3448", "0.1638", "0.4914", "265.18"}) {
    EXPECT_NE(result.out.find(figure), std::string::npos) << figure;
  }
}

}  // namespace
}  // namespace zelka
