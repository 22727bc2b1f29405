/*
 * Prepares what the tests compare and pass in, with no system calls of one platform's own except
 * for the gnuplot lookup through the shell. Expected output goes from golden_text() through
 * to_cp932() to with_line_ends(), while as_lf() takes real output the other way. Linking this file
 * in also registers a listener that writes down why cases were skipped.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"

namespace zelka::testing {

namespace {

// Each skipped case's reason, for ctest to show after the tests
// (tests/skip_reasons.cmake): a file named after the case in the folder
// ZELKA_SKIP_NOTES names, holding GTEST_SKIP's message.
class skip_notes : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const char* folder = std::getenv("ZELKA_SKIP_NOTES");
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped() || folder == nullptr || *folder == '\0') return;
    std::string reason;
    for (int part = 0; part < result.total_part_count(); ++part) {
      // If several parts were skipped, the last one's message is kept.
      if (result.GetTestPartResult(part).skipped())
        reason = result.GetTestPartResult(part).message();
    }
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    // Names of parameterised cases contain slashes, which would be read as folders:
    // "All/suite.case/0" becomes "All.suite.case.0".
    std::replace(name.begin(), name.end(), '/', '.');
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream(std::filesystem::path(folder) / name) << reason << '\n';
  }
};

// The initialiser runs before main, so the listener is in place when the tests start. Append hands
// its ownership to GoogleTest.
const bool skip_notes_kept = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new skip_notes);
  return true;
}();

}  // namespace

bool has_gnuplot() {
  return std::system("command -v gnuplot >/dev/null 2>&1") == 0;
}

std::vector<char*> argv_of(const char* program, const std::vector<std::string>& args) {
  // exec takes char* for historical reasons; it never writes through them.
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

command_line walk(const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of("zelka", args);
  // The count leaves out the closing null: two arguments make four entries and a count of 3.
  return walk_command_line(static_cast<int>(argv.size() - 1), argv.data(), 4242);
}

std::string golden_text(const std::string& name) {
  std::string path = std::string(ZELKA_GOLDEN_DIR) + "/" + name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  std::string text = read_file(path);
  std::string resolved;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A backslash before any other character, or at the end of the text, is copied as it is.
    if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == 'e' || text[at + 1] == 'a')) {
      resolved += text[at + 1] == 'e' ? '\x1b' : '\a';
      ++at;
    } else {
      resolved += text[at];
    }
  }
  return resolved;
}

std::string golden_bytes(const std::string& name) {
  return with_line_ends(to_cp932(golden_text(name)));
}

std::string with_line_ends(std::string_view text) {
  std::string mapped;
  for (char c : text) {
    if (c == '\n') {
      mapped += line_end;
    } else {
      mapped += c;
    }
  }
  return mapped;
}

std::string as_lf(std::string_view text) {
  std::string mapped;
  std::size_t bare = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at).starts_with(line_end)) {
      mapped += '\n';
      // The loop's own ++at steps over the last character of the line end.
      at += line_end.size() - 1;
    } else {
      // Counts each "\n" that was not matched as part of a whole line end.
      bare += text[at] == '\n';
      mapped += text[at];
    }
  }
  EXPECT_EQ(bare, 0u) << "lines that do not end in the platform's line end";
  return mapped;
}

}  // namespace zelka::testing
