/*
 * Drives the output stream through real descriptors: pipes, temporary and in-memory files, and
 * /dev/full, where writing fails. The content tests write, push the bytes out with flush(),
 * close() or the end of the object, then read the descriptor back. The write_pieces tests take
 * piece-by-piece write() calls as their reference: both ways must give the same bytes and, on a
 * failure, stop at the same piece. pieces_of() builds the text and the end offsets they share.
 */
#include "stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace zelka {
namespace {

TEST(stream, collects_writes_to_a_pipe_until_flushed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The write end stays open while the test reads, so a blocking read of the empty pipe would wait
  // for ever; non-blocking, it fails and read_all() returns.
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
    // close() gives up only this duplicate, so fd is still there for reading the file back.
    stream out(dup(fd));
    const std::string big(3 << 20, 'x');  // larger than the buffer
    for (int i = 0; i < 200000; ++i) {
      std::string piece = std::to_string(i) + "\n";
      out.write(piece);
      expected += piece;
      // By now the pieces 0 to 1000 have put 3895 bytes in the buffer; they must come out ahead of
      // the 3 MiB string that cannot fit behind them.
      if (i == 1000) {
        out.write(big);
        expected += big;
      }
    }
    EXPECT_TRUE(out.close());
  }
  // The duplicate shares its file offset with fd, and writing left it at the end, hence the return
  // to the start.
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
  // Descriptor 1000 is taken to be one the test process has not opened.
  const failing_case cases[] = {{"full disk", full}, {"closed descriptor", 1000}};
  for (const auto& c : cases) {
    stream out(c.fd);
    // The write only fills the buffer; the failure shows at flush(), and close() must still report
    // it afterwards.
    out.write("lost\n");
    EXPECT_FALSE(out.flush()) << c.name;
    EXPECT_TRUE(out.failed()) << c.name;
    EXPECT_FALSE(out.close()) << c.name;
  }
}

// Pieces of 1 to 60 bytes, a line end now and then: over 2 MiB in all.
std::string pieces_of(std::vector<std::uint32_t>& ends) {
  std::string text;
  for (std::uint32_t i = 0; text.size() < (5u << 19); ++i) {
    // 7919 leaves 59 on division by 60, so the run lengths go 1, 60, 59, 58 and on down to 2, then
    // start over.
    text.append(1 + i * 7919 % 60, static_cast<char>('a' + i % 26));
    if (i % 3 == 0) text.push_back('\n');
    // Piece i runs from ends[i - 1], or 0 for the first, up to ends[i]. The first offsets are 2,
    // 62, 121 and 180, line ends included.
    ends.push_back(static_cast<std::uint32_t>(text.size()));
  }
  return text;
}

TEST(stream, writes_pieces_as_it_writes_them_one_by_one) {
  std::vector<std::uint32_t> ends;
  const std::string text = pieces_of(ends);
  // Into a file, from a buffer already part full and mid-line: the same bytes,
  // and the same line kept back for discard_partial_line.
  std::string expected, got;
  for (bool at_once : {false, true}) {
    int fd = memfd_create("out", 0);
    {
      // The descriptor is read after the stream has gone, so the destructor must write out what is
      // buffered and leave fd open.
      stream out(fd);
      out.write("start\nhalf a line");
      const std::span<const std::uint32_t> all(ends);
      if (at_once) {
        // The last piece is left out both ways, so the text goes on beyond what the span covers.
        EXPECT_EQ(out.write_pieces(text.data(), 0, all.first(ends.size() - 1)), ends.size() - 1);
      } else {
        for (std::size_t i = 0; i + 1 < ends.size(); ++i)
          out.write(std::string_view(text).substr(i == 0 ? 0 : ends[i - 1],
                                                  ends[i] - (i == 0 ? 0 : ends[i - 1])));
      }
      out.discard_partial_line();
    }
    (at_once ? got : expected) = testing::read_all(fd, true);
    close(fd);
  }
  EXPECT_TRUE(got == expected);

  // Into /dev/full: the first system write fails on the same piece.
  std::size_t failing_piece = 0;
  {
    stream out(open("/dev/full", O_WRONLY | O_CLOEXEC));
    // The text is larger than the buffer, so a system write, and with it the failure, comes before
    // the pieces run out. The count includes the piece whose write failed.
    while (!out.failed()) {
      const std::uint32_t from = failing_piece == 0 ? 0 : ends[failing_piece - 1];
      out.write(std::string_view(text).substr(from, ends[failing_piece] - from));
      ++failing_piece;
    }
  }
  // With 0 the first call gets an empty span and must count nothing; with 1000 it takes some 30
  // KB, which the buffer holds, and the second call goes on from ends[999]. The two counts add up
  // to the same failing piece.
  for (std::size_t start : {std::size_t{0}, std::size_t{1000}}) {
    stream out(open("/dev/full", O_WRONLY | O_CLOEXEC));
    std::size_t written = out.write_pieces(text.data(), 0, {ends.data(), start});
    const std::uint32_t from = start == 0 ? 0 : ends[start - 1];
    written += out.write_pieces(text.data(), from, {ends.data() + start, ends.size() - start});
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(written, failing_piece) << "from piece " << start;
    // A stream that has failed takes no more pieces.
    EXPECT_EQ(out.write_pieces(text.data(), 0, {ends.data(), 1}), 0u);
  }
}

// A failing write after 0 to 60 bytes already buffered: write_pieces stops on
// the piece whose write failed, as writing the pieces one by one does.
TEST(stream, a_failed_write_after_buffered_bytes_falls_on_the_same_piece) {
  std::vector<std::uint32_t> ends;
  const std::string text = pieces_of(ends);
  for (std::size_t buffered = 0; buffered <= 60; ++buffered) {
    const std::string before(buffered, buffered % 7 == 0 ? '\n' : 'z');
    std::size_t one_by_one = 0;
    {
      stream out(open("/dev/full", O_WRONLY | O_CLOEXEC));
      out.write(before);
      while (!out.failed() && one_by_one < ends.size()) {
        const std::uint32_t from = one_by_one == 0 ? 0 : ends[one_by_one - 1];
        out.write(std::string_view(text).substr(from, ends[one_by_one] - from));
        ++one_by_one;
      }
    }
    stream out(open("/dev/full", O_WRONLY | O_CLOEXEC));
    out.write(before);
    EXPECT_EQ(out.write_pieces(text.data(), 0, ends), one_by_one) << buffered << " bytes buffered";
    EXPECT_TRUE(out.failed());
  }
}

// A piece that ends just inside, at, or just past the buffer's room: every
// byte in order, none written past the buffer (the sanitizer build sees that).
TEST(stream, pieces_at_the_edge_of_the_buffers_room) {
  constexpr std::size_t room = 1 << 20;  // the buffer, where memory allows
  for (std::size_t filled : {std::size_t{1}, std::size_t{4096}, room - 64}) {
    for (int past : {-2, -1, 0, 1, 2}) {
      const std::string first(filled - 1, 'f');
      const std::size_t edge = room - filled;
      // The sum is made in signed arithmetic because past can be negative. With room - 64 bytes
      // filled, edge is 64 and the runs are 62 to 66 bytes long.
      std::string text(static_cast<std::size_t>(static_cast<long>(edge) + past), 'e');
      text += "\ntail\n";
      // Three pieces: the run of 'e', the line end alone, and "tail\n". A run of 62 gives the ends
      // 62, 63 and 68.
      const std::uint32_t ends[] = {static_cast<std::uint32_t>(text.size() - 6),
                                    static_cast<std::uint32_t>(text.size() - 5),
                                    static_cast<std::uint32_t>(text.size())};
      int fd = memfd_create("out", 0);
      {
        stream out(fd);
        out.write(first + "\n");
        EXPECT_EQ(out.write_pieces(text.data(), 0, ends), 3u);
      }
      EXPECT_TRUE(testing::read_all(fd, true) == first + "\n" + text)
          << filled << " bytes filled, a piece " << past << " past the room";
      close(fd);
    }
  }
}

}  // namespace
}  // namespace zelka
