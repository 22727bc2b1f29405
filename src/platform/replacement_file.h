// Platform layer: an output file of the user's, written whole or not at all
// where that can be done, and never written where it should not be:
// - "-" is standard output, written as it comes, as is a name of the file
//   standard output goes to (/dev/stdout);
// - a target that exists and is not a regular file (a device, a FIFO, a
//   socket, /dev/stdout) is opened and written in place, nothing renamed;
// - otherwise the bytes go to a new file beside the target (beside the final
//   target of a chain of symbolic links), which is flushed to the disk and then
//   renamed over the target once it is complete. Its name is the target's with
//   ".partial-XXXXXX" after it, or a short one where that would be too long.
//   It takes an existing target's permissions, its access control list and
//   extended attributes, and its owner and group where the process may set
//   them; where an attribute cannot be copied the target is written in place
//   instead, never left with wider access. A new target gets what a new file
//   gets there (the umask, or the folder's default access control list).
//   Another hard link to the old target keeps the old contents.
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

  // Writes out the rest and puts the new file's bytes on the disk, or closes
  // a file written in place; the target is not replaced yet. Returns false,
  // with error() set, when a write, the flush or the close failed; once it
  // succeeded, does nothing again.
  bool finish();
  // Replaces the target by the new file. Returns false, with error() set, when
  // the rename failed. REQUIRES: finish() returned true.
  bool replace();
  // finish(), then replace().
  bool commit() { return finish() && replace(); }

  // Whether this and `other` write the same file (one name, a link to it, or
  // one device or FIFO): the later one would spoil the earlier one's bytes.
  // Standard output ("-") is written as it comes and is no one's.
  bool same_target(const replacement_file& other) const;

 private:
  bool write_out();
  bool fail();

  std::string path_;    // as the user gave it
  std::string target_;  // the file the new one replaces: path_ with its links followed
  std::string
      partial_;  // the new file (POSIX: its name in folder_), or empty when written in place
  std::string identity_;               // what same_target compares; empty for standard output
  [[maybe_unused]] std::string name_;  // POSIX: the target's name in folder_
  [[maybe_unused]] int folder_ = -1;   // POSIX: the target's folder, open
  std::string pending_;
  std::string error_;
  int fd_ = -1;
  int forget_ticket_ = -1;  // for the interrupts' list of files to remove
  bool own_fd_ = false;     // false for standard output
  bool committed_ = false;
  [[maybe_unused]] bool binary_ = false;  // Windows opens text in text mode, for its line ends
};

}  // namespace zelka
