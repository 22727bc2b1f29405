#include "stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace zelka {
namespace {

TEST(stream, collects_writes_to_a_pipe_until_flushed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  stream out(ends[1]);
  EXPECT_FALSE(out.is_terminal());
  out.write("one ");
  out.write("two\n");
  EXPECT_EQ(testing::read_all(ends[0]), "");
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(testing::read_all(ends[0]), "one two\n");
  EXPECT_TRUE(out.close());
  close(ends[0]);
}

TEST(stream, unbuffered_writes_go_straight_through) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  stream console(ends[1], stream::buffering::unbuffered);
  console.write("now\n");
  EXPECT_EQ(testing::read_all(ends[0]), "now\n");
  console.close();
  close(ends[0]);
}

TEST(stream, keeps_every_byte_of_a_long_run_in_order) {
  char name[] = "/tmp/zelka-stream-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    stream out(dup(fd));
    const std::string big(3 << 20, 'x');  // larger than the buffer
    for (int i = 0; i < 200000; ++i) {
      std::string piece = std::to_string(i) + "\n";
      out.write(piece);
      expected += piece;
      if (i == 1000) {
        out.write(big);
        expected += big;
      }
    }
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(testing::read_all(fd, /*from_start=*/true), expected);
  close(fd);
  unlink(name);
}

TEST(stream, reports_a_failed_write) {
  struct failing_case {
    const char* name;
    int fd;
  };
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const failing_case cases[] = {{"full disk", full}, {"closed descriptor", 1000}};
  for (const auto& c : cases) {
    stream out(c.fd);
    out.write("lost\n");
    EXPECT_FALSE(out.flush()) << c.name;
    EXPECT_TRUE(out.failed()) << c.name;
    EXPECT_FALSE(out.close()) << c.name;
  }
}

}  // namespace
}  // namespace zelka
