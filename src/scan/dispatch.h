// Engines layer: which scan variant runs here. Each variant lists the CPU
// features it is built for; the CPU's features, checked once, pick the widest
// that runs, or the one ZELKA_SCAN names.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scan/scan.h"

namespace zelka {

// Returns whether the CPU has `feature`, spelt as in a scan variant's list;
// false for a name this check does not know, so that such a variant never runs.
bool cpu_has(std::string_view feature);

// Returns the feature names cpu_has knows.
std::span<const std::string_view> known_cpu_features();

// Returns whether `has` grants every feature `variant` is built for.
bool runs_here(const scan::scan_variant& variant, bool (*has)(std::string_view) = cpu_has);

// Returns every variant built into this program, widest first; the last one,
// "portable", runs everywhere.
std::span<const scan::scan_variant* const> scan_variants();

// The environment variable that picks the scan variant of a whole run by its
// name, for benchmarks and bug reports: ZELKA_SCAN=sse4.1, say.
inline constexpr const char* scan_variable = "ZELKA_SCAN";

// Returns the variant called `name` if it is built into this program and `has`
// grants its features, else null.
const scan::scan_variant* scan_variant_named(std::string_view name,
                                             bool (*has)(std::string_view) = cpu_has);

// Returns why the variant called `name` cannot be asked for, as one line
// without its end: no variant of that name is built in, or the features `has`
// lacks. Empty when it can.
std::string scan_refusal(std::string_view name, bool (*has)(std::string_view) = cpu_has);

// Returns the variant a process that asks for `request` scans with: the one
// named, when it runs, else (no request, an empty one or one refused) the
// widest variant that runs.
const scan::scan_variant& pick_scan_variant(const char* request,
                                            bool (*has)(std::string_view) = cpu_has);

// Returns the variant every engine of this process scans with:
// pick_scan_variant of ZELKA_SCAN. A program refuses a run whose ZELKA_SCAN
// is refused (requested_scan_refusal) before it plays.
const scan::scan_variant& best_scan_variant();

// Returns scan_refusal of ZELKA_SCAN's value; empty where it is unset or empty.
std::string requested_scan_refusal();

}  // namespace zelka
