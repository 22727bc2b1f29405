/*
 * Chooses the scan implementation for this process from a fixed table of variants and the CPU's
 * features. A feature name is looked up in feature_names and answered from a parallel array of
 * flags; a variant runs when each name in its list is granted. The functions that decide take the
 * feature test as a parameter, so a caller can pose as another CPU. The process-wide choice is
 * made once from the environment and then kept, while the refusal text is worked out on each call.
 */
#include "scan/dispatch.h"

#include <cstdlib>
#include <iterator>

namespace zelka {

namespace {

// Order matters: pick_scan_variant takes the first entry that runs, so a wider variant placed
// after a narrower one would be passed over.
constexpr const scan::scan_variant* variants[] = {
#if defined(__x86_64__)
    &scan::avx512_variant,
    &scan::avx2_variant,
    &scan::sse41_variant,
#elif defined(__aarch64__)
    &scan::neon_variant,
#endif
    &scan::portable_variant,
};

#if defined(__x86_64__)
constexpr std::string_view feature_names[] = {"sse4.1",  "sse4.2",   "popcnt",  "avx",
                                              "avx2",    "bmi",      "bmi2",    "fma",
                                              "avx512f", "avx512bw", "avx512vl"};

// __builtin_cpu_supports takes only a literal, hence one call per name, in
// the order of feature_names.
const bool* features_present() {
  static const bool present[] = {
      __builtin_cpu_supports("sse4.1") != 0,   __builtin_cpu_supports("sse4.2") != 0,
      __builtin_cpu_supports("popcnt") != 0,   __builtin_cpu_supports("avx") != 0,
      __builtin_cpu_supports("avx2") != 0,     __builtin_cpu_supports("bmi") != 0,
      __builtin_cpu_supports("bmi2") != 0,     __builtin_cpu_supports("fma") != 0,
      __builtin_cpu_supports("avx512f") != 0,  __builtin_cpu_supports("avx512bw") != 0,
      __builtin_cpu_supports("avx512vl") != 0,
  };
  // Catches a name added to one list only; a swapped order would still compile and give wrong
  // answers.
  static_assert(std::size(present) == std::size(feature_names));
  return present;
}
#else
// Elsewhere no variant needs a feature checked: NEON is part of every AArch64 CPU.
constexpr std::span<const std::string_view> feature_names;
// The null is never indexed, since the empty feature_names gives cpu_has no pass through its loop.
const bool* features_present() {
  return nullptr;
}
#endif

}  // namespace

std::span<const std::string_view> known_cpu_features() {
  return feature_names;
}

bool cpu_has(std::string_view feature) {
  for (std::size_t i = 0; i < std::size(feature_names); ++i) {
    if (feature_names[i] == feature) return features_present()[i];
  }
  return false;
}

bool runs_here(const scan::scan_variant& variant, bool (*has)(std::string_view)) {
  // The span stops short of the null that ends the array in ZELKA_SCAN_VARIANT, so `has` never
  // receives it. An empty list runs anywhere.
  for (const char* feature : variant.features) {
    if (!has(feature)) return false;
  }
  return true;
}

std::span<const scan::scan_variant* const> scan_variants() {
  return variants;
}

const scan::scan_variant* scan_variant_named(std::string_view name, bool (*has)(std::string_view)) {
  for (const scan::scan_variant* variant : variants) {
    if (variant->name == name) return runs_here(*variant, has) ? variant : nullptr;
  }
  return nullptr;
}

std::string scan_refusal(std::string_view name, bool (*has)(std::string_view)) {
  const scan::scan_variant* named = nullptr;
  for (const scan::scan_variant* variant : variants) {
    if (variant->name == name) named = variant;
  }
  std::string why = std::string(scan_variable) + "=" + std::string(name) + ": ";
  if (named == nullptr) {
    why += "no scan variant of that name here; there are";
    for (const scan::scan_variant* variant : variants) why += std::string(" ") + variant->name;
    return why;
  }
  why += "this CPU lacks";
  // The text is built before it is known to be needed, and dropped if no feature is missing. With
  // only avx512vl missing, "avx512" gives "ZELKA_SCAN=avx512: this CPU lacks avx512vl".
  bool lacks = false;
  for (const char* feature : named->features) {
    if (has(feature)) continue;
    why += std::string(" ") + feature;
    lacks = true;
  }
  return lacks ? why : std::string();
}

const scan::scan_variant& pick_scan_variant(const char* request, bool (*has)(std::string_view)) {
  if (request != nullptr && *request != '\0') {
    // An unknown or refused name falls through silently; scan_refusal is what explains it.
    if (const scan::scan_variant* named = scan_variant_named(request, has)) return *named;
  }
  for (const scan::scan_variant* variant : variants) {
    if (runs_here(*variant, has)) return *variant;
  }
  return scan::portable_variant;
}

const scan::scan_variant& best_scan_variant() {
  // Initialised on the first call, so later changes to the variable have no effect here.
  static const scan::scan_variant& chosen = pick_scan_variant(std::getenv(scan_variable));
  return chosen;
}

std::string requested_scan_refusal() {
  const char* request = std::getenv(scan_variable);
  return request == nullptr || *request == '\0' ? std::string() : scan_refusal(request);
}

}  // namespace zelka
