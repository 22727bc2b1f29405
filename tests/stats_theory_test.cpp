// zelka-stats theory: the machine's exact law alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_support.h"

namespace zelka {
namespace {

using testing::run_zelka_stats;
using testing::temp_dir;

TEST(zelka_stats, theory_gives_the_stationary_law) {
  temp_dir folder;
  testing::run_result result = run_zelka_stats({"theory"}, folder.path());
  EXPECT_EQ(result.status, 0);
  for (const char* figure : {"0.3448", "0.1638", "0.4914", "265.18"}) {
    EXPECT_NE(result.out.find(figure), std::string::npos) << figure;
  }
  // Text stays within 80 columns.
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace zelka
