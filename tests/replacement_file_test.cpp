// A replaced file, unit by unit: the bytes of writes past its buffer, the
// target untouched until the replacement, outputs that are one file.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace zelka::testing {
namespace {

// Every piece numbered, so that a piece lost, repeated or moved shows.
std::string piece(std::size_t number, std::size_t size) {
  std::string text = std::to_string(number) + ":";
  text.resize(size, static_cast<char>('a' + number % 26));
  return text;
}

// The writes are gathered in a buffer of 1 MiB that goes out and is used again:
// small pieces across it, one larger than it, small ones after.
TEST(replacement_file, keeps_every_byte_of_writes_past_its_buffer) {
  temp_dir folder;
  const std::string path = folder.path() + "/big.bin";
  {
    std::FILE* old = std::fopen(path.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("old", old);
    std::fclose(old);
  }
  std::string expected;
  {
    replacement_file file(path, /*binary=*/true);
    ASSERT_TRUE(file.ok()) << file.error();
    std::size_t number = 0;
    auto add = [&](std::size_t size) {
      const std::string bytes = piece(number++, size);
      expected += bytes;
      ASSERT_TRUE(file.write(bytes)) << file.error();
    };
    for (int i = 0; i < 1500; ++i) add(1499);
    add((1 << 20) + 12345);
    for (int i = 0; i < 3000; ++i) add(7);
    for (int i = 0; i < 900; ++i) add(4093);
    EXPECT_EQ(read_file(path), "old") << "replaced before the commit";
    ASSERT_TRUE(file.commit()) << file.error();
  }
  const std::string got = read_file(path);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST(replacement_file, knows_two_names_of_one_target) {
  temp_dir folder;
  const std::string a = folder.path() + "/a.csv";
  replacement_file first(a), same(folder.path() + "/./a.csv"), other(folder.path() + "/b.csv");
  ASSERT_TRUE(first.ok() && same.ok() && other.ok());
  EXPECT_TRUE(first.same_target(same));
  EXPECT_FALSE(first.same_target(other));
  replacement_file out("-"), out_too("-");
  EXPECT_FALSE(out.same_target(out_too)) << "standard output is written as it comes";
}

}  // namespace
}  // namespace zelka::testing
