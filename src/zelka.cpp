#include "zelka.h"

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <string>

#include "random_source.h"
#include "simulation.h"
#include "stream.h"

namespace zelka {

palette make_palette(bool plain) {
  if (!plain) return palette{};
  return palette{"", "", "", "", "", "", "", ""};
}

std::uint32_t decimal_value(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint32_t value = 0;  // unsigned, so that overflow wraps as the format says
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
  }
  return negative ? 0u - value : value;
}

command_line walk_command_line(int argc, const char* const* argv, std::uint32_t clock_seed) {
  command_line line;
  settings& config = line.config;
  config.seed = clock_seed;
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv[index];
    // "/" switches too, so an absolute path is read as an option, not a file name.
    if (argument[0] != '-' && argument[0] != '/') {
      line.log_file = argument;
      break;
    }
    // Only the letter after the switch counts; the rest is the value text of
    // n, w, s and c and is ignored by the others (-bt is -b).
    char letter = argument[1];
    std::string_view value_text = letter == '\0' ? "" : argument + 2;
    switch (letter) {
      case 'p':
      case 'P':
        line.plain = true;
        break;
      case 'n':
      case 'N':
        config.spin_limit = decimal_value(value_text);
        break;
      case 'w':
      case 'W':
        config.jackpot_limit = decimal_value(value_text);
        config.spin_limit = 0xFFFFFFFF;
        break;
      case 's':
      case 'S':
        config.seed = decimal_value(value_text);
        break;
      case 'm':
      case 'M':
        config.numbered = true;
        break;
      case 'i':
      case 'I':
        config.info = true;
        break;
      case 't':
      case 'T':
        config.summary = true;
        break;
      case 'b':
      case 'B':
        config.brief = true;
        config.summary = true;
        break;
      case 'l':
      case 'L':
        config.table = true;
        config.brief = config.numbered = config.info = false;
        break;
      case 'c':
      case 'C': {
        auto percentage = static_cast<std::int32_t>(decimal_value(value_text));
        config.shift_rate = percentage >= 0 && percentage <= 100
                                ? static_cast<std::int16_t>(percentage * 100)
                                : 9500;
        break;
      }
      default:
        line.bad_option = true;
        return line;
    }
  }
  return line;
}

void write_banner(stream& console, const palette& colours) {
  std::string text;
  text += colours.cyan_back;
  text += "ＱＯＲＶＥＸ";
  text += colours.green;
  text += "【ヴェルタ】";
  text += colours.magenta;
  text += "番外編：ガロミナ\n";
  console.write(text);
  text.clear();
  text += colours.cyan;
  text += "1994.12.12 by ぽるとこ (QXW52938)";
  text += colours.reset;
  text += "\n\n";
  console.write(text);
}

void write_usage_screen(stream& console, const palette& colours) {
  static constexpr std::string_view lines[] = {
      "使い方 : zelka [-p][-n回数][-w回数][-s数値][-m][-i][-t][-b][-l][-c数値][<file>]\n",
      "    p : プレーン表示（出力画面の色付けなし）\n",
      "    n : 試行回数指定\n",
      "    w : 大当り回数指定\n",
      "    s : 乱数初期値指定\n",
      "    m : 大当り回数をつけて表示\n",
      "    i : 大当り毎にその時点までの情報を表示\n",
      "    t : 全試行終了後情報を表示\n",
      "    b : 試行中は大当り1000回毎の簡略表示のみとし全試行終了後情報を表示\n",
      "    l : 表形式で表示（この場合-m, -i, -bの指定は無効）\n",
      "    c : ノーマルモードからの移行確率（％）指定\n",
      " file : 指定したファイルに結果を出力（コマンドラインで最後に指定）\n",
  };
  console.write(colours.yellow);
  for (std::string_view line : lines) console.write(line);
  console.write(colours.reset);
}

namespace {

void write_transition_notice(stream& console, const palette& colours, const settings& config) {
  std::string text;
  text += colours.yellow;
  text += "ノーマルモードからの移行確率＝";
  text += colours.yellow_back;
  text += std::to_string(config.shift_rate / 100);
  text += "（％）";
  text += colours.reset;
  text += "\n\n";
  console.write(text);
}

void write_log_file_notice(stream& console, const palette& colours, const char* name) {
  std::string text;
  text += colours.cyan;
  text += "ログファイル ";
  text += colours.cyan_back;
  text += name;
  text += colours.cyan;
  text += " に結果を出力します.";
  text += colours.reset;
  text += "\n";
  console.write(text);
}

void write_failure(stream& console, const palette& colours, std::string_view message) {
  std::string text;
  text += colours.red;
  text += message;
  text += colours.reset;
  text += "\n";
  console.write(text);
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  // A terminal shows the texts in the locale's character set.
  std::setlocale(LC_CTYPE, "");
  // The console is never buffered, so that its messages keep their place among
  // the results when both streams go to one place.
  stream console(STDERR_FILENO, stream::buffering::unbuffered);
  command_line line = walk_command_line(argc, argv, static_cast<std::uint32_t>(std::time(nullptr)));
  const palette colours = make_palette(line.plain);
  write_banner(console, colours);
  if (line.bad_option) {
    write_usage_screen(console, colours);
    return exit_bad_option;
  }

  int out_fd = STDOUT_FILENO;
  if (line.log_file != nullptr) {
    out_fd = ::open(line.log_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_fd < 0) {
      write_failure(console, colours, "ログファイルがオープンできません.");
      return exit_no_log_file;
    }
    line.config.to_file = true;
    write_log_file_notice(console, colours, line.log_file);
  }
  stream out(out_fd);
  const settings& config = line.config;

  random_source rng;
  rng.reseed(static_cast<std::uint16_t>(config.seed));
  write_transition_notice(console, colours, config);
  simulate(config, colours, rng, out, console);

  if (!out.close()) {
    write_failure(console, colours, "結果の書き込みに失敗しました.");
    return exit_result_write_failed;
  }
  return exit_completed;
}

}  // namespace zelka
