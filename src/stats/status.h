// Figures layer: how a step of zelka-stats ended: done, or failed with what
// went wrong in one line, which the program writes as its one line on
// standard error.
#pragma once

#include <string>
#include <utility>

namespace zelka {

class [[nodiscard]] stats_status {
 public:
  // Done.
  stats_status() = default;

  // Failed, for the reason `message` tells.
  // REQUIRES: `message` is one line, not empty, without its newline.
  static stats_status failed(std::string message) { return stats_status(std::move(message)); }

  bool ok() const { return message_.empty(); }

  // What went wrong; empty when done.
  const std::string& message() const { return message_; }

 private:
  explicit stats_status(std::string message) : message_(std::move(message)) {}

  std::string message_;
};

}  // namespace zelka
