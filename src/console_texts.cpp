/*
 * Builds the console's messages and sends them to the stream the caller passes in. A function
 * typically gathers colour codes, fixed text and numbers in a local text_line, then hands its view
 * to the stream; the usage lines and the log file name go to the stream directly. Nothing is kept
 * between calls, so each function ends its colours with a reset before it returns.
 */
#include "console_texts.h"

#include "stream.h"
#include "text_line.h"

namespace zelka {

void write_banner(stream& console, const palette& colours) {
  text_line line;
  console.write(line.text(colours.cyan_back)
                    .text("ＱＯＲＶＥＸ")
                    .text(colours.green)
                    .text("【ヴェルタ】")
                    .text(colours.magenta)
                    .text("番外編：ガロミナ\n")
                    .view());
  // Clearing drops the first line's text, which would otherwise be written again. The first line
  // ends without a reset, so its colours stay open until the one here.
  console.write(line.clear()
                    .text(colours.cyan)
                    .text("1994.12.12 by ぽるとこ (QXW52938)")
                    .text(colours.reset)
                    .text("\n\n")
                    .view());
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
  // The colour spans all the writes of the loop; the lines themselves carry none.
  console.write(colours.yellow);
  for (std::string_view line : lines) console.write(line);
  console.write(colours.reset);
}

void write_log_file_notice(stream& console, const palette& colours, std::string_view name) {
  // The name may be longer than a text_line holds, so it is written on its own.
  text_line line;
  console.write(line.text(colours.cyan).text("ログファイル ").text(colours.cyan_back).view());
  console.write_verbatim(name);
  console.write(line.clear()
                    .text(colours.cyan)
                    .text(" に結果を出力します.")
                    .text(colours.reset)
                    .text("\n")
                    .view());
}

void write_transition_notice(stream& console, const palette& colours, std::int16_t shift_rate) {
  text_line line;
  line.text(colours.yellow).text("ノーマルモードからの移行確率＝").text(colours.yellow_back);
  // A shift rate is 0 to 10000, so the percentage is never negative.
  line.decimal(static_cast<std::uint64_t>(shift_rate / 100)).text("（％）");
  console.write(line.text(colours.reset).text("\n\n").view());
}

// Batch_formatter calls this from whichever thread writes the chunk, once the results up to that
// jackpot are written.
void write_progress_line(stream& console, const palette& colours, std::uint64_t jackpots,
                         std::uint64_t spins) {
  text_line line;
  line.text("　").text(colours.green).text("大当り").decimal(jackpots, 8);
  line.text("回        試行").decimal(spins, 10).text("回").text(colours.reset);
  console.write(line.text("\n").view());
}

void write_closing_notice(stream& console, const palette& colours) {
  // The temporary text_line lives until the end of the full expression, so its view holds during
  // the write but must not be kept.
  console.write(text_line()
                    .text("\n\a")
                    .text(colours.cyan)
                    .text("終了しました.")
                    .text(colours.reset)
                    .text("\n")
                    .view());
}

void write_interrupted_notice(stream& console, const palette& colours) {
  console.write(
      text_line().text(colours.red).text("中断しました.").text(colours.reset).text("\n").view());
}

void write_failure(stream& console, const palette& colours, failure what) {
  // The last branch takes every remaining value, so a new failure needs its own case here or it
  // reports lack of memory.
  std::string_view message =
      what == failure::log_file_not_opened   ? "ログファイルがオープンできません."
      : what == failure::results_not_written ? "結果の書き込みに失敗しました."
                                             : "メモリが足りません.";
  console.write(text_line().text(colours.red).text(message).text(colours.reset).text("\n").view());
}

}  // namespace zelka
