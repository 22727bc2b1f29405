// Platform layer: an output file of the user's, written whole or not at all
// where that can be done, and never written where it should not be:
// - "-" is standard output, written as it comes, as is a name of the file
//   standard output goes to (/dev/stdout);
// - a target that exists and is not a regular file (a device, a FIFO, a
//   socket, /dev/stdout) is opened and written in place, nothing renamed;
// - otherwise the bytes go to a new file beside the target (beside the final
//   target of a chain of symbolic links), which is flushed to the disk and then
//   renamed over the target once it is complete. It takes an existing target's
//   permissions, and its owner and group where the process may set them; a new
//   target gets the usual permissions of a new file. Another hard link to the
//   old target keeps the old contents.
// A target the user may not write is refused, as a shell's redirection refuses it.
// While the new file exists, an interrupt that ends the process removes it.
#pragma once

#include <string>
#include <string_view>

namespace zelka {

class replacement_file {
 public:
  // Opens the target, or makes the new file; ok() tells whether that worked,
  // error() why not. Text gets the platform's line ends (platform/files.h);
  // `binary` bytes, a chart's, go out unchanged everywhere.
  explicit replacement_file(std::string path, bool binary = false);
  // Removes the new file unless commit() succeeded.
  ~replacement_file();
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;

  bool ok() const { return error_.empty(); }
  // "cannot write NAME: reason", or empty.
  const std::string& error() const { return error_; }

  // Adds `bytes`, which go out in large writes. Returns false once a write has
  // failed, with error() set; later writes are then dropped.
  bool write(std::string_view bytes);

  // Writes out the rest, then replaces the target (or closes it). Returns
  // false, with error() set, when a write, the flush, the close or the rename
  // failed.
  bool commit();

 private:
  bool write_out();
  bool fail();

  std::string path_;     // as the user gave it
  std::string target_;   // the file the new one replaces: path_ with its links followed
  std::string partial_;  // the new file, or empty when written in place
  std::string pending_;
  std::string error_;
  int fd_ = -1;
  int forget_ticket_ = -1;  // for the interrupts' list of files to remove
  bool own_fd_ = false;     // false for standard output
  bool committed_ = false;
  [[maybe_unused]] bool binary_ = false;  // Windows opens text in text mode, for its line ends
};

}  // namespace zelka
