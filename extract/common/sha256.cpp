/*
 * Computes SHA-256 over a message that arrives in pieces. update() hands whole 64-byte blocks to
 * compress() and keeps the remainder in pending_ until later bytes complete it; digest() feeds the
 * padding through the same route and then reads state_ out. The constructor settles once per
 * object whether compress() runs the portable rounds or the SHA instructions, and both work on the
 * same eight state words. Because digest() changes the state, a second message needs a new object.
 */
#include "extract/common/sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rxk {
namespace {

// One constant a round, in round order; the SHA instruction path loads them four at a time from
// this same table.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One block of 64 bytes into `state`, round by round as FIPS 180-4 gives them.
void compressPortable(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t i = 0; i < 16; ++i)
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  // Each later word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // Copies, not references: the old state must survive the rounds to be added at the end.
  auto [a, b, c, d, e, f, g, h] = state;
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // Moved from h upwards, so that each variable is read before it is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RXK_SHA_INSTRUCTIONS 1

// Four 32-bit lanes in one register (the compiler's vector extension), the
// operand of the SHA instructions; Bytes16 the same register as bytes.
using Lanes4 = int __attribute__((vector_size(16)));
using Bytes16 = char __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

// Lane by lane sums modulo 2^32 (the lanes' own type is signed, where a sum
// could overflow).
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline Lanes4 add(Lanes4 a, Lanes4 b) {
  return reinterpret_cast<Lanes4>(reinterpret_cast<Words4>(a) + reinterpret_cast<Words4>(b));
}

// Whether the processor has the SHA extensions and SSE4.1 (CPUID leaves 1
// and 7), asked once; a machine or an emulator that does not say so gets the
// portable rounds.
bool hasShaInstructions() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0 gives the highest leaf in a; leaf 7 is asked for only if it exists.
    asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0), "c"(0));
    if (a < 7) return false;
    asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    const bool sse41 = (c & (1u << 19)) != 0;
    asm("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
    return sse41 && (b & (1u << 29)) != 0;
  }();
  return has;
}

// Goes through memcpy, so `from` needs no 16-byte alignment.
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline Lanes4 load4(const void* from) {
  Lanes4 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// 16 message bytes as four big-endian words.
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline Lanes4 loadMessage(
    const std::uint8_t* from) {
  Bytes16 v;
  std::memcpy(&v, from, sizeof v);
  // Reverses the bytes within each lane: 01 02 03 04 in memory becomes the word 0x01020304.
  return reinterpret_cast<Lanes4>(
      __builtin_shufflevector(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

// The rounds with SHA-NI: the state is kept as the instructions want it, the
// words ABEF in one register and CDGH in the other; the message schedule of
// four words at a time with sha256msg1/sha256msg2.
[[gnu::target("sha,sse4.1")]] void compressShaInstructions(std::array<std::uint32_t, 8>& state,
                                                           const std::uint8_t* blocks,
                                                           std::size_t count) {
  const Lanes4 dcba = load4(&state[0]);
  const Lanes4 hgfe = load4(&state[4]);
  // Indices 0 to 3 pick from the first operand and 4 to 7 from the second, so the lanes from the
  // lowest up are f, e, b, a; the line below gives h, g, d, c.
  Lanes4 abef = __builtin_shufflevector(dcba, hgfe, 5, 4, 1, 0);
  Lanes4 cdgh = __builtin_shufflevector(dcba, hgfe, 7, 6, 3, 2);
  for (; count > 0; --count, blocks += 64) {
    const Lanes4 abefBefore = abef;
    const Lanes4 cdghBefore = cdgh;
    Lanes4 w[4] = {loadMessage(blocks), loadMessage(blocks + 16), loadMessage(blocks + 32),
                   loadMessage(blocks + 48)};
    // Sixteen groups of four rounds; w is a ring holding the latest 16 schedule words, where group
    // g reads w[g % 4].
    for (std::size_t group = 0; group < 16; ++group) {
      const Lanes4 words = add(w[group % 4], load4(&kRoundConstants[4 * group]));
      // Two rounds yield the new ABEF, while the old ABEF becomes CDGH. The two variables thus
      // swap roles here, and the second call below swaps them back.
      cdgh = __builtin_ia32_sha256rnds2(cdgh, abef, words);
      // Group 3 makes words 16 to 19 and group 14 makes words 60 to 63; the last group needs no
      // successor.
      if (group >= 3 && group < 15) {
        // The next group's words, from this one's and the message-1 step of
        // two groups back.
        Lanes4& next = w[(group + 1) % 4];
        // The words seven places back: for words 16 to 19 these are 9 to 12, taken across two
        // registers.
        const Lanes4 shifted =
            __builtin_shufflevector(w[(group + 3) % 4], w[group % 4], 1, 2, 3, 4);
        next = __builtin_ia32_sha256msg2(add(next, shifted), w[group % 4]);
      }
      // The instruction reads only the two low lanes, so the upper two words are moved down.
      abef =
          __builtin_ia32_sha256rnds2(abef, cdgh, __builtin_shufflevector(words, words, 2, 3, 0, 0));
      // Starts the words three groups ahead in the previous group's slot. It must follow the shift
      // above, which still reads that slot's plain words.
      if (group >= 1 && group < 13)
        w[(group + 3) % 4] = __builtin_ia32_sha256msg1(w[(group + 3) % 4], w[group % 4]);
    }
    abef = add(abef, abefBefore);
    cdgh = add(cdgh, cdghBefore);
  }
  // Undoes the packing, back to a, b, c, d and e, f, g, h in memory order.
  const Lanes4 newDcba = __builtin_shufflevector(abef, cdgh, 3, 2, 7, 6);
  const Lanes4 newHgfe = __builtin_shufflevector(abef, cdgh, 1, 0, 5, 4);
  std::memcpy(&state[0], &newDcba, sizeof newDcba);
  std::memcpy(&state[4], &newHgfe, sizeof newHgfe);
}
#endif

}  // namespace

Sha256::Sha256(Sha256Path path)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {
#if defined(RXK_SHA_INSTRUCTIONS)
  // Asking for kPortable skips the processor check and leaves the flag false.
  useShaInstructions_ = path == Sha256Path::kFastest && hasShaInstructions();
#else
  (void)path;
#endif
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
#if defined(RXK_SHA_INSTRUCTIONS)
  if (useShaInstructions_) {
    compressShaInstructions(state_, blocks, count);
    return;
  }
#endif
  for (; count > 0; --count, blocks += 64) compressPortable(state_, blocks);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t at = 0;
  // Tops up the unfinished block first. With 10 bytes pending and 100 fed, 54 complete it and 46
  // become the new remainder.
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(bytes.size(), pending_.size() - pendingSize_);
    std::copy_n(bytes.begin(), take, pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
    pendingSize_ += take;
    at = take;
    // Too short to fill the block: everything fed is already in pending_.
    if (pendingSize_ < pending_.size()) return;
    compress(pending_.data(), 1);
    pendingSize_ = 0;
  }
  const std::size_t whole = (bytes.size() - at) / 64;
  compress(bytes.data() + at, whole);
  at += whole * 64;
  // Fewer than 64 bytes are left here, so pending_ is never full between calls.
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), pending_.begin());
  pendingSize_ = bytes.size() - at;
}

Sha256Digest Sha256::digest() {
  // Taken before the padding goes through update(), which would count it in length_.
  const std::uint64_t bits = length_ * 8;
  // 72 bytes cover the longest tail: with 56 pending, 64 of padding and 8 of length. With 3
  // pending it is 53 and 8, which fills one block.
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // The padding ends the message 8 bytes short of a whole block, then the length.
  const std::size_t padding = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (std::size_t i = 0; i < 8; ++i)
    tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // Ends exactly on a block boundary, so nothing stays pending and state_ is final.
  update(std::span(tail).first(padding + 8));
  Sha256Digest out{};
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.digest();
}

std::string formatDigest(std::span<const std::uint8_t> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

}  // namespace rxk
