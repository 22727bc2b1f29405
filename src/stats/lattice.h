// Figures layer: the structure of a power-of-two linear congruential
// generator that a histogram of gaps cannot see. Consecutive outputs lie on a
// lattice; meeting the comb of winning values, whose period is a mode's
// divisor, it makes pairs of winning values at some step lags more or less
// common than chance. Two measures of it: a serial count of win pairs at each
// lag, and the spectral test of the multiplier.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simulation.h"

namespace zelka {

// Pairs of winning values of one mode in a cyclic stream of values, by the
// step lag between them: pairs[k] counts the places i with a winning value
// at i and at i + k (round the end), for k in 1..max_lag; pairs[0] stays 0.
// A winning value is a spin value (below the bound) that is a multiple of the
// divisor.
struct lag_tally {
  std::uint64_t values = 0;  // places in the stream
  std::uint64_t wins = 0;    // winning values among them
  std::vector<std::uint64_t> pairs;
};

// How a lag's count stands against an ideal stream of the same length with the
// same number of wins (a random choice of the places): its expected count
// wins (wins - 1) / (values - 1), and z = (count - expected) / sd, with sd =
// sqrt(values) p (1 - p), p = wins / values, the spread of the count to first
// order. Across lags the z are nearly independent standard normals for ideal
// data.
struct lag_figure {
  int lag;
  std::uint64_t pairs;
  double expected;
  double z;
};

struct lag_test {
  std::vector<lag_figure> lags;  // 1..max_lag
  // The largest |z|, and P(the largest of that many independent standard
  // normal |z| >= it) = 1 - (1 - P(|z| >= it))^lags.
  double largest_z = 0;
  int at_lag = 0;
  double p_largest = 1;
  // sum z^2 against chi-square with one degree of freedom a lag: P(chi-square
  // >= it) is small for counts that stray more than an ideal stream's, P(chi-square
  // <= it) for counts that keep closer to the ideal than random places can.
  double chi_square = 0;
  double p_chi_square = 1;
  double p_chi_square_at_most = 1;
  double log10_p_chi_square_at_most = 0;  // its log10, there when it is below doubles
};

// REQUIRES: tally.pairs.size() >= 2; 2 <= tally.wins < tally.values.
lag_test test_lags(const lag_tally& tally);

// The spectral test of the multiplier `a` modulo `m`: in dimension t, the
// length nu of the shortest nonzero vector s of the dual lattice (s_1 + a s_2
// + ... + a^(t-1) s_t = 0 mod m); 1 / nu is the largest distance between the
// hyperplanes that hold every t consecutive outputs. Exact: the shortest
// vector is found by enumeration over a reduced basis, in integers.
struct spectral_figure {
  int dimension;
  std::uint64_t nu_squared;
  double nu;
  // Knuth's figure of merit, mu = pi^(t/2) nu^t / ((t/2)! m); and nu against
  // the best any lattice of that density could have, nu / (gamma_t^(1/2)
  // m^(1/t)) with gamma_t Hermite's constant (1 is the best).
  double mu;
  double normalised;
};

// REQUIRES: 2 <= dimension <= 6; 2 <= m <= 2^32; 0 < a < m.
spectral_figure spectral_test(std::uint64_t a, std::uint64_t m, int dimension);

// The two measures of the generator's lattice, as the audit reports them.
struct lattice_figures {
  std::array<lag_test, mode_count> lags;  // each mode's win pairs, indexed by mode_name
  std::vector<spectral_figure> spectral;  // the generator's multiplier modulo 2^31, t = 2..6
};

// REQUIRES: each tally as test_lags requires.
lattice_figures lattice_tests(const std::array<lag_tally, mode_count>& lags);

// The `count` lags of `test` whose z is largest in size (ties to the smaller
// lag), in that order; all of them where it holds fewer.
std::vector<lag_figure> straying_lags(const lag_test& test, std::size_t count);

}  // namespace zelka
