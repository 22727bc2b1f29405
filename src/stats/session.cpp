/*
 * Counts what sessions do and turns the counts into shares. A walk takes one session's jackpots in
 * order and builds its figures until play returns false; a tally then files those figures in
 * histograms, weighted by the number of starts that share them. Tallies of separate starts can be
 * merged, since everything stays an integer count until shares or stretch_at_least divides by
 * `starts`.
 */
#include "stats/session.h"

#include <algorithm>

#include "stats/run_figures.h"

namespace zelka {

// ---------------------------------------------------------------------------
// Tallies.

namespace {

// Tables grow on demand: counting 3 in an empty table leaves four entries, the first three 0.
void bump(std::vector<std::uint64_t>& counts, std::uint64_t at, std::uint64_t weight) {
  if (at >= counts.size()) counts.resize(at + 1, 0);
  counts[at] += weight;
}

// The tables may differ in length; an index past the end of either counts as 0.
void add_into(std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
  if (from.size() > to.size()) to.resize(from.size(), 0);
  for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
}

std::vector<double> shares_of(const std::vector<std::uint64_t>& counts, std::uint64_t total) {
  std::vector<double> out(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    out[i] = static_cast<double>(counts[i]) / static_cast<double>(total);
  }
  return out;
}

}  // namespace

void session_tally::add_counts(const session_figures& f, std::uint64_t weight) {
  starts += weight;
  bump(jackpots, f.jackpots, weight);
  for (int m = 0; m < mode_count; ++m) bump(by_mode[m], f.by_mode[m], weight);
  bump(streaks, f.streaks, weight);
  ends_in[static_cast<int>(f.ends_in)] += weight;
  spins += f.spins * weight;
}

void session_tally::add_session(const session_figures& f, std::uint64_t weight) {
  add_counts(f, weight);
  bump(longest_hamari, f.longest_hamari, weight);
  bump(longest_dry, f.longest_dry, weight);
}

// Leaves `starts` alone: add_counts has already counted these starts, so adding them here would
// count them twice.
void session_tally::add_longest(session_stretch which, const std::vector<std::uint64_t>& counts) {
  add_into(which == session_stretch::hamari ? longest_hamari : longest_dry, counts);
}

const std::vector<std::uint64_t>& session_tally::longest(session_stretch which) const {
  return which == session_stretch::hamari ? longest_hamari : longest_dry;
}

void session_tally::add(const session_tally& other) {
  starts += other.starts;
  add_into(jackpots, other.jackpots);
  for (int m = 0; m < mode_count; ++m) add_into(by_mode[m], other.by_mode[m]);
  add_into(streaks, other.streaks);
  for (int m = 0; m < mode_count; ++m) ends_in[m] += other.ends_in[m];
  add_into(longest_hamari, other.longest_hamari);
  add_into(longest_dry, other.longest_dry);
  spins += other.spins;
}

session_counts session_tally::shares() const {
  session_counts out;
  out.jackpots = shares_of(jackpots, starts);
  for (int m = 0; m < mode_count; ++m) out.by_mode[m] = shares_of(by_mode[m], starts);
  out.streaks = shares_of(streaks, starts);
  for (int m = 0; m < mode_count; ++m) {
    out.ends_in[m] = static_cast<double>(ends_in[m]) / static_cast<double>(starts);
  }
  out.mean_spins = static_cast<double>(spins) / static_cast<double>(starts);
  return out;
}

// Every start is in each of the longest stretches' counts once, so they sum to
// `starts`.
double session_tally::stretch_at_least(session_stretch which, std::uint64_t x) const {
  return static_cast<double>(count_at_least(longest(which), x)) / static_cast<double>(starts);
}

std::uint64_t session_tally::stretch_percentile(session_stretch which, double q) const {
  return histogram_percentile(longest(which), q);
}

// ---------------------------------------------------------------------------
// A session played play by play.

session_walk::session_walk(const session_length& length, mode_name start) : length_(length) {
  // A session without a jackpot leaves the machine in the mode it began in.
  figures_.ends_in = start;
}

bool session_walk::play(std::uint64_t hamari, mode_name won_in, mode_name next) {
  session_figures& f = figures_;
  // A jackpot exactly on the last spin still counts. With 100 spins, 70 of them played, a hamari
  // of 30 is won, but one of 40 leaves a dry stretch of 30 and no jackpot.
  if (!length_.by_jackpots() && f.spins + hamari > length_.spins) {
    // The session ends on this play's dry spins.
    f.longest_dry = std::max(f.longest_dry, length_.spins - f.spins);
    // Set only after the dry stretch is taken from the old value, which would otherwise come out
    // as 0.
    f.spins = length_.spins;
    return false;
  }
  f.spins += hamari;
  // Reads the jackpots before this one is added, so a first jackpot in high mode opens a streak:
  // high, high, normal, high makes 2.
  if (f.jackpots == 0 || won_in != mode_name::high) ++f.streaks;
  ++f.jackpots;
  ++f.by_mode[static_cast<int>(won_in)];
  f.longest_hamari = std::max(f.longest_hamari, hamari);
  f.longest_dry = std::max(f.longest_dry, hamari);
  f.ends_in = next;
  return length_.by_jackpots() ? f.jackpots < length_.jackpots : f.spins < length_.spins;
}

}  // namespace zelka
