// Platform: a file written whole or not at all. The bytes go to a new file
// beside the target, which replaces the target only once it is complete.
#pragma once

#include <cstdio>
#include <string>

namespace zelka {

class replacement_file {
 public:
  // Creates the new file; ok() tells whether that worked, error() why not.
  explicit replacement_file(std::string path);
  // Removes the new file unless commit() succeeded.
  ~replacement_file();
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;

  bool ok() const { return file_ != nullptr && error_.empty(); }
  const std::string& error() const { return error_; }
  // The new file's name, for a program that writes it itself.
  const std::string& partial_path() const { return partial_; }
  // The stream to write, or null when the file could not be made.
  std::FILE* file() { return file_; }

  // Closes the new file and renames it over the target. Returns false, with
  // error() set, when a write, the close or the rename failed.
  bool commit();

 private:
  std::string path_;
  std::string partial_;
  std::string error_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace zelka
