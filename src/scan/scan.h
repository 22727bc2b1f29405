// Engines layer: the vector scans of the fast engine: one scan of the
// generator's values, built once per instruction set (the files of this
// folder). Each variant names the CPU features it is built for in one list,
// which gives both its functions' target and the run-time check that picks it
// (see dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelka::scan {

// A mode as the scans test it. A value below 2^15 is a multiple of the divisor
// exactly when value * win_multiplier (mod 2^32) < win_multiplier; in 16-bit
// arithmetic, exactly when value * odd_inverse (mod 2^16) <= odd_limit and
// value & even_mask == 0, where the divisor is odd * 2^k, odd_inverse is the
// inverse of odd modulo 2^16, odd_limit is 0xFFFF / odd and even_mask is 2^k - 1.
struct scan_mode {
  std::uint32_t bound;
  std::uint32_t win_multiplier;
  std::uint16_t odd_inverse;
  std::uint16_t odd_limit;
  std::uint16_t even_mask;
};

// Returns the scans' form of a mode.
constexpr scan_mode make_scan_mode(std::uint32_t bound, std::uint32_t divisor) {
  std::uint32_t even = divisor & (0u - divisor);
  std::uint32_t odd = divisor / even;
  std::uint32_t inverse = odd;  // Newton's iteration: each step doubles the correct low bits
  for (int i = 0; i < 4; ++i) inverse = (inverse * (2 - odd * inverse)) & 0xFFFF;
  return {bound, static_cast<std::uint32_t>((std::uint64_t{1} << 32) / divisor + 1),
          static_cast<std::uint16_t>(inverse), static_cast<std::uint16_t>(0xFFFF / odd),
          static_cast<std::uint16_t>(even - 1)};
}

// The generator's values as one stream of blocks: the block holds the states of
// the next values (a variant's block, up to 64), of which the first `offset`
// are drawn. Scans and draws go on from the block where the last one stopped, so
// that a jackpot's draws and the next scan use values already computed.
struct scan_stream {
  // Value i of the block is the value of state[i]. Holds `length` states.
  alignas(64) std::uint32_t state[64];
  // The block's values as the variant's classifier keeps them, in its own order.
  alignas(64) std::uint16_t value[64];
  // Bit i of below[k] is set when value i of the block may be below
  // draw_bound[k]: the draws test only those values. The bit of every value
  // below the bound is set, and the packed classifiers set no other. A bound of
  // 0 marks a slot not in use.
  std::uint64_t below[2];
  std::uint32_t draw_bound[2];
  // The state before value 0 of the block; read only while offset is 0.
  std::uint32_t before;
  int length;  // 0 (no block yet) or the variant's block
  int offset;  // 0 to length
  // The generator position of `before`: the position after value i of the
  // block is position + i + 1.
  std::uint64_t position;

  // The state after the last value drawn.
  std::uint32_t current_state() const { return offset == 0 ? before : state[offset - 1]; }
  std::uint64_t current_position() const { return position + static_cast<std::uint64_t>(offset); }

  // Starts the stream afresh at generator `state`, at `position`, with no block.
  void restart(std::uint32_t at_state, std::uint64_t at_position) {
    before = at_state;
    position = at_position;
    length = 0;
    offset = 0;
    below[0] = below[1] = 0;
  }
};

// Returns the mask of the block's values from `offset` on. REQUIRES: offset <= 64.
constexpr std::uint64_t values_from(int offset) {
  return offset < 64 ? ~std::uint64_t{0} << offset : 0;
}

struct scan_result {
  std::uint64_t spins;
  bool won;
};

// Plays spins from the stream's current value until one wins or `max_spins` are
// played, leaving the stream just after the last value drawn, with the draw
// masks of its block filled in.
// REQUIRES: 1 <= max_spins <= 2^32; the CPU has the variant's features.
using scan_function = scan_result (*)(scan_stream& stream, scan_mode m, std::uint64_t max_spins);

// Moves the stream to the block after its block, with the draw masks filled
// in: the values of the block not drawn yet are passed over.
// REQUIRES: the CPU has the variant's features.
using next_block_function = void (*)(scan_stream& stream);

// What a walk of the whole value sequence asks of each value at once: the
// three modes' spins and wins, and candidates for two draw bounds.
inline constexpr int classified_modes = 3;
struct class_request {
  scan_mode modes[classified_modes];
  std::uint32_t draw_bound[2];
};

// The classes of 64 consecutive values: bit i stands for value i.
struct value_classes {
  std::uint64_t spin[classified_modes];  // below the mode's bound
  std::uint64_t win[classified_modes];   // a spin and a multiple of the mode's divisor
  // Candidates below draw_bound[k], as scan_stream::below: every value below
  // it, and the packed classifiers mark no other.
  std::uint64_t below[2];
};

// Classifies the blocks * 64 values that follow generator state `before`:
// classes[j] holds values 64 j to 64 j + 63, and states[i] is the state of
// value i (value_of gives the value).
// REQUIRES: classes holds `blocks`, states 64 * blocks and is aligned to 64
// bytes; the CPU has the variant's features.
using classify_function = void (*)(std::uint32_t before, std::size_t blocks,
                                   const class_request& request, value_classes* classes,
                                   std::uint32_t* states);

struct scan_variant {
  const char* name;
  scan_function scan;
  next_block_function next_block;
  classify_function classify;
  // The CPU features the variant is built for, as GCC's target attribute and
  // __builtin_cpu_supports spell them; empty for the portable variant.
  std::span<const char* const> features;
};

// The variants, one per file of this folder; on x86-64 the first three and
// portable are built, on AArch64 neon and portable, elsewhere portable only.
extern const scan_variant avx512_variant;
extern const scan_variant avx2_variant;
extern const scan_variant sse41_variant;
extern const scan_variant neon_variant;
extern const scan_variant portable_variant;

}  // namespace zelka::scan
