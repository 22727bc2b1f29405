#include "batch_formatter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <vector>

#include "console_texts.h"
#include "cpu_budget.h"
#include "fast_engine.h"
#include "platform/interrupts.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stream.h"

namespace zelka {

formatting_options default_formatting_options(int threads) {
  formatting_options options;
  // Beyond a dozen threads or so the run's own thread, not formatting, sets the pace.
  options.threads = std::clamp(threads, 0, 16);
  // Chunks are written in order, one at a time, through the stream's 1 MiB
  // buffer: while a write waits for the reader of a pipe, or a thread that lost
  // its CPU to another process holds the next chunk, the threads format on
  // into the chunks after it. That takes several buffers' worth of text in
  // flight: 320 chunks of 512 jackpots hold some 5 MiB of a numbered list,
  // some 8 MiB more memory than 40 took (which, some 0.7 MiB of text, left
  // the threads idle and the run waiting through each write into a pipe).
  options.chunk_jackpots = 512;
  options.chunks_in_flight = 320;
  return options;
}

namespace {

// Seconds `work` takes, at its faster of two tries: the first pays for cold
// caches and pages.
template <class Work>
double faster_of_two(Work work) {
  double best = 0;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = i == 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

}  // namespace

bool play_keeper::on_jackpot(const jackpot_event& event, mode_name next) {
  if (plays.empty()) plays.push_back({0, 0, 0, event.won_in});
  plays.back().mode = event.won_in;
  plays.push_back({0, static_cast<std::uint32_t>(event.spins), 0, next});
  return true;
}

split_costs measure_split_costs(const report_style& style, const palette& colours) {
  constexpr std::uint32_t jackpots = 1024;
  constexpr std::size_t chunk = 512;
  play_keeper kept;
  kept.plays.reserve(jackpots + 1);
  const double playing = faster_of_two([&] {
    random_source rng;
    rng.reseed(1);
    fast_engine engine(rng, best_scan_variant());
    kept.plays.clear();
    play_machine({.spin_limit = 0, .jackpot_limit = jackpots}, engine, kept);
  });
  // Formatted, then copied on as a chunk's text is into the stream's buffer.
  std::vector<char> text(batch_text_room(style, colours, chunk));
  std::vector<char> written(text.size() * (jackpots / chunk));
  std::vector<std::uint32_t> ends(chunk);
  const double formatting = faster_of_two([&] {
    char* to = written.data();
    for (std::size_t first = 0; first < jackpots; first += chunk) {
      const jackpot_batch batch{
          {kept.plays.data() + first, chunk + 1}, first + 1, kept.plays[first].spins};
      const std::size_t bytes = format_batch(style, colours, batch, text.data(), ends.data());
      to = std::copy_n(text.data(), bytes, to);
    }
  });
  // A clock too coarse to tell gives a nanosecond, never 0.
  return {std::max(playing * 1e9 / jackpots, 1.0), std::max(formatting * 1e9 / jackpots, 1.0)};
}

int formatting_threads(const split_costs& costs, int cpus) {
  // On two CPUs the engine on both, with the run's own thread formatting its
  // chunks between plays, beats the engine on one and a formatting thread on
  // the other, by 1.6 to 2 times: the engine takes some 150 ns a jackpot on
  // one CPU, the formatting 12 to 33.
  if (cpus <= 2) return 0;
  // Formatting threads and playing ones in the ratio of their costs, the
  // formatting's with the hand-over of its chunks and their write into the
  // pipe or file, which the measurement leaves out: some 7 ns a jackpot where
  // the engine takes 29, the list's formatting 5 and -m -i's 16 (on 4 CPUs one
  // formatting thread was as fast as two for the list, two 1.4 times as fast
  // as one for -m -i; on 15, four 1.1 to 1.4 times as fast as two).
  constexpr double handed_over = 7;
  const double formatting = costs.formatting + handed_over;
  const int threads = static_cast<int>(cpus * formatting / (formatting + costs.engine) + 0.5);
  return std::clamp(threads, 1, cpus - 1);
}

batch_formatter::batch_formatter(const report_style& style, const palette& colours, stream& out,
                                 stream* progress, const formatting_options& options)
    : style_(style),
      colours_(colours),
      out_(out),
      progress_(progress),
      chunk_jackpots_(options.chunk_jackpots),
      chunks_in_flight_(static_cast<std::size_t>(options.chunks_in_flight)),
      text_room_(batch_text_room(style, colours, options.chunk_jackpots)) {}

std::unique_ptr<batch_formatter> batch_formatter::start(const report_style& style,
                                                        const palette& colours, stream& out,
                                                        stream* progress,
                                                        const formatting_options& options) {
  if (options.line_by_line) return nullptr;
  formatting_options own = options;
  // The run's own thread formats one chunk at a time.
  if (own.threads <= 0)
    own = {.threads = 0, .chunk_jackpots = options.chunk_jackpots, .chunks_in_flight = 1};
  std::unique_ptr<batch_formatter> formatter(
      new (std::nothrow) batch_formatter(style, colours, out, progress, own));
  if (!formatter || !formatter->allocate()) return nullptr;
  formatter->failed_.store(out.failed(), std::memory_order_relaxed);
  // The first chunk has no predecessor to wait for.
  formatter->chunks_[0].arrived.store(1, std::memory_order_relaxed);
  formatter->started_ = true;
  if (own.threads == 0) return formatter;
  {
    interrupts_held on_this_thread_only;
    formatter->threads_.reserve(static_cast<std::size_t>(options.threads));
    // A thread may fail to start: those that did are enough.
    for (int i = 0; i < options.threads; ++i) {
      try {
        formatter->threads_.emplace_back([f = formatter.get()] { f->work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }
  if (formatter->threads_.empty()) return nullptr;
  return formatter;
}

bool batch_formatter::allocate() {
  chunks_.reset(new (std::nothrow) chunk[chunks_in_flight_]);
  if (!chunks_) return false;
  for (std::size_t i = 0; i < chunks_in_flight_; ++i) {
    chunk& c = chunks_[i];
    c.plays.reset(new (std::nothrow) known_play[chunk_jackpots_ + 1]);
    c.text.reset(new (std::nothrow) char[text_room_]);
    c.ends.reset(new (std::nothrow) std::uint32_t[chunk_jackpots_]);
    if (!c.plays || !c.text || !c.ends) return false;
  }
  return true;
}

batch_formatter::~batch_formatter() {
  finish();
}

void batch_formatter::finish() {
  if (!started_) return;
  started_ = false;
  if (filled_ > 0) publish();
  wait_for_written(filling_);
  stopping_.store(true, std::memory_order_seq_cst);
  work_published_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

batch_formatter::chunk& batch_formatter::filling() {
  chunk& c = slot_of(filling_);
  // Its slot is free once the chunk that held it before has been written.
  if (filled_ == 0 && filling_ >= chunks_in_flight_) {
    wait_for_written(filling_ - chunks_in_flight_ + 1);
  }
  return c;
}

void batch_formatter::wait_for_written(std::uint64_t count) {
  chunk_written_.wait_until([&] { return written_.load(std::memory_order_acquire) >= count; });
}

void batch_formatter::publish() {
  slot_of(filling_).jackpots = filled_;
  filled_ = 0;
  ++filling_;
  // A read-modify-write, not a store: the look at awake_ after it must not
  // pass it. A plain store may be passed, and is under qemu-user, which gives
  // aarch64's store-release and load-acquire an x86-64 host's plain store and
  // load.
  published_.exchange(filling_, std::memory_order_seq_cst);
  if (threads_.empty()) {
    claimed_.store(filling_, std::memory_order_relaxed);
    format(filling_ - 1);
    return;
  }
  // Waking a sleeper costs the run's thread the wait point's lock and a system
  // call, some 10 us a chunk, and none is needed while a thread is awake. Both
  // sides' operations are sequentially consistent, so they take one order:
  // when this look finds a thread counted, that thread's next decrement in
  // work() comes after it, and so does its look at published_ after the
  // decrement, which sees this chunk; when it finds none, it wakes one. A
  // thread that takes a chunk wakes another while more are waiting.
  if (awake_.load(std::memory_order_seq_cst) == 0) work_published_.notify_one();
}

bool batch_formatter::add(const jackpot_event& event, mode_name next) {
  if (failed_.load(std::memory_order_relaxed)) return false;
  chunk& c = filling();
  if (filled_ == 0) {
    c.first_jackpot = event.jackpots;
    c.spins_before = event.spins - event.hamari;
    c.plays[0] = {0, 0, 0, event.won_in};
  }
  c.plays[filled_].mode = event.won_in;
  c.plays[filled_ + 1] = {0, static_cast<std::uint32_t>(event.spins - c.spins_before), 0, next};
  if (++filled_ == chunk_jackpots_) publish();
  return true;
}

bool batch_formatter::add(const jackpot_batch& batch) {
  if (failed_.load(std::memory_order_relaxed)) return false;
  const known_play* plays = batch.plays.data();
  for (std::size_t i = 0; i < batch.size();) {
    chunk& c = filling();
    // The run's spins before play i.
    const std::uint64_t spins_before = batch.spins_before + (plays[i].spins - plays[0].spins);
    if (filled_ == 0) {
      c.first_jackpot = batch.first_jackpot + i;
      c.spins_before = spins_before;
    }
    // Counts the batch's spins from the chunk's start instead of the batch's.
    const std::uint32_t shift =
        static_cast<std::uint32_t>(spins_before - c.spins_before) - plays[i].spins;
    const std::size_t n = std::min(chunk_jackpots_ - filled_, batch.size() - i);
    known_play* to = c.plays.get() + filled_;
    for (std::size_t k = 0; k <= n; ++k) {
      to[k] = plays[i + k];
      to[k].spins += shift;
    }
    filled_ += n;
    i += n;
    if (filled_ == chunk_jackpots_) publish();
  }
  return true;
}

bool batch_formatter::take(std::uint64_t& index) {
  std::uint64_t next = claimed_.load(std::memory_order_seq_cst);
  while (next < published_.load(std::memory_order_seq_cst)) {
    if (claimed_.compare_exchange_weak(next, next + 1, std::memory_order_seq_cst)) {
      index = next;
      return true;
    }
  }
  return false;
}

void batch_formatter::work() {
  awake_.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    std::uint64_t index;
    if (take(index)) {
      // More waiting than this thread takes: another helps.
      if (published_.load(std::memory_order_seq_cst) > index + 1) work_published_.notify_one();
      format(index);
      continue;
    }
    // A read-modify-write, as publish()'s exchange is, before the look at
    // published_ in the wait.
    awake_.fetch_sub(1, std::memory_order_seq_cst);
    work_published_.wait_until([&] {
      return stopping_.load(std::memory_order_seq_cst) ||
             published_.load(std::memory_order_seq_cst) > claimed_.load(std::memory_order_seq_cst);
    });
    awake_.fetch_add(1, std::memory_order_seq_cst);
    if (stopping_.load(std::memory_order_seq_cst) &&
        published_.load(std::memory_order_seq_cst) == claimed_.load(std::memory_order_seq_cst)) {
      return;
    }
  }
}

void batch_formatter::format(std::uint64_t index) {
  {
    chunk& c = slot_of(index);
    format_batch(style_, colours_,
                 {{c.plays.get(), c.jackpots + 1}, c.first_jackpot, c.spins_before}, c.text.get(),
                 c.ends.get());
  }
  // Whoever comes second, this chunk's text or its predecessor written, writes
  // it, and then each next one whose text is there.
  for (;; ++index) {
    chunk& c = slot_of(index);
    if (c.arrived.fetch_add(1, std::memory_order_acq_rel) != 1) return;
    write(c);
    c.arrived.store(0, std::memory_order_relaxed);
    written_.store(index + 1, std::memory_order_release);
    chunk_written_.notify_all();
  }
}

void batch_formatter::write(const chunk& c) {
  if (failed_.load(std::memory_order_relaxed)) return;
  const jackpot_batch batch{{c.plays.get(), c.jackpots + 1}, c.first_jackpot, c.spins_before};
  std::size_t done = 0;
  while (done < c.jackpots) {
    // Up to the next 1000th jackpot, whose progress line follows its results.
    std::size_t until = c.jackpots;
    if (progress_ != nullptr) {
      const std::uint64_t number = c.first_jackpot + done;
      const std::uint64_t next =
          (number + progress_interval - 1) / progress_interval * progress_interval;
      until = static_cast<std::size_t>(std::min<std::uint64_t>(next - c.first_jackpot + 1, until));
    }
    const std::uint32_t from = done == 0 ? 0 : c.ends[done - 1];
    done += out_.write_pieces(c.text.get(), from, {c.ends.get() + done, until - done});
    const std::uint64_t last = c.first_jackpot + done - 1;
    if (progress_ != nullptr && last % progress_interval == 0) {
      write_progress_line(*progress_, colours_, last, batch.spins_at(done - 1));
    }
    if (out_.failed()) {
      failed_.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace zelka
