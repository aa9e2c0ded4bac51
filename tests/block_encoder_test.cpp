#include "extract/codec/block_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "extract/codec/block_pack.h"
#include "extract/common/io_error.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;
using test::text;

// Walks a block item by item, strictly: fails the test on anything a
// well-formed block does not do, and returns what the block decodes to.
Bytes decodeStrictly(const Bytes& block) {
  Bytes out;
  if (block.size() < 4) {
    ADD_FAILURE() << "shorter than a header and a control byte";
    return out;
  }
  EXPECT_EQ(block[0] & 0x80, 0) << "bit 7 of the base length";
  const unsigned base = block[0] & 0x7Fu;
  const std::size_t size = block[1] | std::size_t{block[2]} << 8;
  std::size_t ip = 3;
  unsigned control = 0;
  unsigned bits = 0;
  auto next = [&]() -> std::optional<unsigned> {
    if (ip >= block.size()) return std::nullopt;
    return block[ip++];
  };
  control = *next();
  bits = 8;
  while (out.size() < size) {
    if (bits == 0) {
      const auto byte = next();
      if (!byte) {
        ADD_FAILURE() << "control byte missing at " << out.size();
        return out;
      }
      control = *byte;
      bits = 8;
    }
    const bool literal = control & 1u;
    control >>= 1;
    --bits;
    if (literal) {
      const auto byte = next();
      if (!byte) {
        ADD_FAILURE() << "literal missing at " << out.size();
        return out;
      }
      out.push_back(static_cast<std::uint8_t>(*byte));
      continue;
    }
    const auto lo = next();
    const auto hi = next();
    if (!lo || !hi) {
      ADD_FAILURE() << "pair cut short at " << out.size();
      return out;
    }
    const unsigned word = *lo | *hi << 8;
    const std::size_t distance = (word & 0x0FFFu) + 1;
    std::size_t length = base + (word >> 12);
    if (word >> 12 == 15) {
      const auto extended = next();
      if (!extended) {
        ADD_FAILURE() << "extended byte missing at " << out.size();
        return out;
      }
      length += *extended;
    }
    if (length == 0 || distance > out.size() || length > size - out.size()) {
      ADD_FAILURE() << "copy of " << length << " at distance " << distance << " at " << out.size()
                    << " of " << size;
      return out;
    }
    for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
  EXPECT_EQ(ip, block.size()) << "bytes after the last item";
  EXPECT_EQ(control & ((1u << bits) - 1), 0u) << "unused control bits";
  return out;
}

// The smallest block any parse of `data` gives with base `base`, by trying
// every sequence of items: a literal, or a copy of any length some distance
// in reach allows.
std::size_t smallestBlockByExhaustion(const Bytes& data, unsigned base) {
  const std::size_t n = data.size();
  auto copyFits = [&](std::size_t at, std::size_t length) {
    for (std::size_t distance = 1; distance <= std::min<std::size_t>(at, 4096); ++distance) {
      bool same = true;
      for (std::size_t k = 0; k < length && same; ++k)
        same = data[at + k] == data[at + k - distance];
      if (same) return true;
    }
    return false;
  };
  std::size_t best = SIZE_MAX;
  std::function<void(std::size_t, std::size_t, std::size_t)> walk =
      [&](std::size_t at, std::size_t items, std::size_t itemBytes) {
        if (at == n) {
          best = std::min(best, 3 + std::max<std::size_t>(1, (items + 7) / 8) + itemBytes);
          return;
        }
        walk(at + 1, items + 1, itemBytes + 1);
        for (std::size_t length = std::max(1u, base);
             length <= base + 270 && at + length <= n && copyFits(at, length); ++length) {
          walk(at + length, items + 1, itemBytes + (length - base < 15 ? 2 : 3));
        }
      };
  walk(0, 0, 0);
  return best;
}

// The longest match at each position with the bytes up to 4,096 back, at
// most 397 (the longest copy) and up to the end: for every distance, the
// runs of equal bytes at that distance, from the end.
std::vector<std::size_t> longestMatchesByEveryDistance(const Bytes& data) {
  const std::size_t n = data.size();
  std::vector<std::size_t> longest(n, 0);
  for (std::size_t distance = 1; distance <= std::min<std::size_t>(n, 4096); ++distance) {
    std::size_t agree = 0;  // how far data[i..] and data[i - distance..] agree
    for (std::size_t i = n; i-- > distance;) {
      agree = data[i] == data[i - distance] ? agree + 1 : 0;
      longest[i] = std::max(longest[i], std::min<std::size_t>(agree, 397));
    }
  }
  return longest;
}

// The smallest block with base `base`, by the plainest dynamic programme:
// from the end, each position tries a literal and every copy length its
// longest match allows, each item costing 8 bits per byte and 1 control bit.
std::size_t smallestBlockByEveryLength(const std::vector<std::size_t>& longest, unsigned base) {
  const std::size_t n = longest.size();
  std::vector<std::size_t> cost(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    std::size_t best = cost[i + 1] + 9;
    for (std::size_t length = std::max(1u, base);
         length <= std::min<std::size_t>(longest[i], base + 270); ++length) {
      best = std::min(best, cost[i + length] + (length - base < 15 ? 17 : 25));
    }
    cost[i] = best;
  }
  return 3 + std::max<std::size_t>(1, (cost[0] + 7) / 8);
}

// Graphics as a console stores them: 8 x 8 tiles of 4 bit planes, 32 bytes
// each, mostly background with glyph-like shapes, stripes and gradients.
Bytes tileLikeData(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    std::uint8_t tile[32] = {};
    switch (rng() % 4) {
      case 0:  // a glyph in plane 0
        for (int row = 1; row < 7; ++row) tile[2 * row] = static_cast<std::uint8_t>(rng() & 0x7E);
        break;
      case 1:  // a vertical gradient of colours 0 to 15
        for (int row = 0; row < 8; ++row) {
          const unsigned colour = (static_cast<unsigned>(row) * 2 + rng() % 2) & 15u;
          for (int plane = 0; plane < 4; ++plane) {
            tile[(plane / 2) * 16 + 2 * row + (plane & 1)] = (colour >> plane & 1u) ? 0xFF : 0x00;
          }
        }
        break;
      case 2:  // stripes
        for (int row = 0; row < 8; ++row) tile[2 * row] = row % 2 ? 0xAA : 0x55;
        break;
      default:  // background
        break;
    }
    for (const std::uint8_t byte : tile)
      if (out.size() < size) out.push_back(byte);
  }
  return out;
}

Bytes randomData(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

Bytes repeating(const Bytes& pattern, std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = pattern[i % pattern.size()];
  return out;
}

EncodeOptions withBase(unsigned base) {
  EncodeOptions options;
  options.base = base;
  return options;
}

EncodeOptions fastOptions() {
  EncodeOptions options;
  options.fast = true;
  return options;
}

TEST(BlockEncoderTest, RoundTripsEveryKindOfInputInWellFormedBlocks) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"two equal bytes", {7, 7}},
      {"all one byte, the largest size", Bytes(65535, 0x00)},
      {"all one byte, odd size", Bytes(1000, 0xFF)},
      {"random", randomData(5000, 1)},
      {"random, the largest size", randomData(65535, 2)},
      {"random over two values", randomData(20000, 3, 2)},
      {"a pattern of 3", repeating(text("abc"), 10000)},
      {"a pattern longer than the longest copy", repeating(randomData(700, 4), 9000)},
      {"a pattern at the largest distance", repeating(randomData(4096, 5), 12000)},
      {"a pattern just out of reach", repeating(randomData(4097, 6), 12000)},
      {"tile-like", tileLikeData(8192, 7)},
      {"tile-like, the largest size", tileLikeData(65535, 8)},
  };
  const std::pair<const char*, EncodeOptions> modes[] = {
      {"best base", {}},       {"fast", fastOptions()},   {"base 0", withBase(0)},
      {"base 1", withBase(1)}, {"base 16", withBase(16)}, {"base 127", withBase(127)},
  };
  for (const auto& c : cases) {
    for (const auto& [mode, options] : modes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      const EncodedBlock block = packBlock(c.data, options);
      EXPECT_EQ(decodeStrictly(block.bytes), c.data);
      if (options.base) {
        EXPECT_EQ(block.base, *options.base);
      }
      EXPECT_EQ(block.bytes[0], block.base);
    }
  }
}

TEST(BlockEncoderTest, WritesTheSmallestBlocksOfTheDocumentedExamples) {
  // Three literals and one copy: with base 3 exactly the block of the format's
  // description; left to choose, the same size with the lowest base.
  EXPECT_EQ(encodeBlock(text("ABCABCAB"), withBase(3)).bytes,
            (Bytes{0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20}));
  EXPECT_EQ(encodeBlock(text("ABCABCAB")).bytes,
            (Bytes{0x01, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x40}));
  // One literal and an extended copy of 33.
  EXPECT_EQ(encodeBlock(Bytes(34, 'Z'), withBase(2)).bytes,
            (Bytes{0x02, 0x22, 0x00, 0x01, 0x5A, 0x00, 0xF0, 0x10}));
  // The longest copies: base + 15 + 255 bytes in one extended pair, so one
  // byte more takes another item.
  EXPECT_EQ(encodeBlock(Bytes(1 + 397, 'm'), withBase(127)).bytes.size(), 3u + 1 + 1 + 3);
  EXPECT_EQ(encodeBlock(Bytes(1 + 270, 'm'), withBase(0)).bytes.size(), 3u + 1 + 1 + 3);
  EXPECT_EQ(encodeBlock(Bytes(2 + 270, 'm'), withBase(0)).bytes.size(), 3u + 1 + 1 + 3 + 1);
  // The shortest: with base 0 a copy of 1 is possible but never pays.
  EXPECT_EQ(encodeBlock(text("aa"), withBase(0)).bytes, (Bytes{0x00, 0x02, 0x00, 0x03, 'a', 'a'}));
  // Nothing to encode: the header and the first control byte.
  EXPECT_EQ(encodeBlock({}, withBase(0)).bytes, (Bytes{0x00, 0x00, 0x00, 0x00}));
  // Eight literals fill one control byte; a ninth needs another.
  EXPECT_EQ(encodeBlock(text("abcdefgh")).bytes.size(), 3u + 1 + 8);
  EXPECT_EQ(encodeBlock(text("abcdefghi")).bytes.size(), 3u + 2 + 9);
}

TEST(BlockEncoderTest, MatchesAnExhaustiveSearchOnSmallInputs) {
  std::minstd_rand rng(11);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = rng() % 13;
    const Bytes data =
        randomData(n, static_cast<unsigned>(rng()), 1 + static_cast<unsigned>(rng() % 3));
    SCOPED_TRACE("round " + std::to_string(round));
    for (const unsigned base : {0u, 1u, 2u, 3u, 4u, 7u}) {
      EXPECT_EQ(encodeBlock(data, withBase(base)).bytes.size(),
                smallestBlockByExhaustion(data, base))
          << "base " << base;
    }
    // The search over bases: no copy fits when the base exceeds n, so bases
    // above n + 1 all give the all-literal block of base n + 1.
    std::size_t best = SIZE_MAX;
    unsigned bestBase = 0;
    for (unsigned base = 1; base <= n + 1; ++base) {
      const std::size_t size = smallestBlockByExhaustion(data, base);
      if (size < best) {
        best = size;
        bestBase = base;
      }
    }
    const EncodedBlock block = encodeBlock(data);
    EXPECT_EQ(block.bytes.size(), best);
    EXPECT_EQ(block.base, bestBase);
  }
}

TEST(BlockEncoderTest, ExhaustiveSearchAgreesOnCostsThatCrossAControlByte) {
  // Lengths near 15 and 270 over the base and item counts near multiples of
  // 8, where one item more or less changes the control bytes.
  const Bytes cases[] = {
      repeating(text("ab"), 12),    text("aaaaaaaaaabaaaaa"),
      text("abcdefghabcdefgha"),    Bytes(18, 'q'),
      text("xqqqqqqqqqqqqqqqqq"),   text("qqqqqqqqqqqqqqqqxq"),
      text("abqqqqqqqqqqqqqqqqq"),  repeating(text("abc"), 19),
      text("abcabcabcabcabcabxab"),
  };
  for (const Bytes& data : cases) {
    for (const unsigned base : {0u, 1u, 2u, 3u}) {
      EXPECT_EQ(encodeBlock(data, withBase(base)).bytes.size(),
                smallestBlockByExhaustion(data, base))
          << std::string(data.begin(), data.end()) << ", base " << base;
    }
  }
}

TEST(BlockEncoderTest, ExhaustiveSearchAgreesWhereTheLongestCopyIsNotTheCheapest) {
  // With bases 0 to 2 the parse takes, of each kind of pair, the longest copy
  // that fits. These inputs have matches just past a 2-byte pair's reach
  // (base + 14) and a copy of base + 15 bytes, whose 3-byte pair a 2-byte one
  // a byte shorter plus a literal does not beat, and runs broken near the
  // end, where a shorter copy leaves a cheaper rest.
  const Bytes cases[] = {
      text("abqqqqqqqqqqqqqqqqz"), text("qqqqqqqqqqqqqqqqqqzq"), text("abababababababababq"),
      text("aabaabaabaabaabaabb"), text("zqqqqqqqqqqqqqqqqqqz"), text("abcabcabcabcabcabcab"),
  };
  for (const Bytes& data : cases) {
    for (const unsigned base : {0u, 1u, 2u}) {
      EXPECT_EQ(encodeBlock(data, withBase(base)).bytes.size(),
                smallestBlockByExhaustion(data, base))
          << std::string(data.begin(), data.end()) << ", base " << base;
    }
  }
}

// Larger inputs than an exhaustive search can take, against matches found
// at every distance and a parse that tries every length: runs of every
// length, repeats longer than the longest copy, copies at the edge of the
// reach, and many short matches among few byte values.
TEST(BlockEncoderTest, MatchesAPlainParseOfEveryMatchOnLargerInputs) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"tile-like", tileLikeData(9000, 31)},
      {"runs of every length",
       [] {
         std::mt19937 rng(32);
         Bytes d;
         while (d.size() < 10000) {
           const auto value = static_cast<std::uint8_t>(rng() % 3);
           d.insert(d.end(), 1 + rng() % (rng() % 4 == 0 ? 600 : 20), value);
         }
         return d;
       }()},
      {"repeats longer than a copy, changed here and there",
       [] {
         Bytes d = repeating(randomData(700, 33, 4), 9000);
         std::mt19937 rng(34);
         for (int k = 0; k < 40; ++k) d[rng() % d.size()] = static_cast<std::uint8_t>(rng());
         return d;
       }()},
      {"matches at the edge of the reach",
       [] {
         Bytes d = randomData(9000, 35);
         std::copy_n(d.begin() + 100, 300, d.begin() + 100 + 4096);
         std::copy_n(d.begin() + 1000, 300, d.begin() + 1000 + 4097);
         return d;
       }()},
      {"few values", randomData(9000, 36, 3)},
      {"a pattern of 5 with a long run in it",
       [] {
         Bytes d = repeating(randomData(5, 37), 8000);
         std::fill_n(d.begin() + 3000, 900, std::uint8_t{0});
         return d;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> longest = longestMatchesByEveryDistance(c.data);
    std::size_t lowest = SIZE_MAX;  // of bases 1 to 3
    for (const unsigned base : {0u, 1u, 2u, 3u, 4u, 9u, 17u, 127u}) {
      const std::size_t expected = smallestBlockByEveryLength(longest, base);
      EXPECT_EQ(encodeBlock(c.data, withBase(base)).bytes.size(), expected) << "base " << base;
      if (base >= 1 && base <= 3) lowest = std::min(lowest, expected);
    }
    EXPECT_EQ(encodeBlock(c.data, fastOptions()).bytes.size(), lowest);
  }
}

TEST(BlockEncoderTest, PicksTheBaseWithTheSmallestBlock) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"tile-like", tileLikeData(3000, 21)},
      {"long runs",
       [] {
         Bytes d(6000, 0);
         for (std::size_t i = 0; i < d.size(); i += 450) d[i] = static_cast<std::uint8_t>(i);
         return d;
       }()},
      {"few values", randomData(2500, 22, 3)},
      {"random", randomData(2000, 23)},
      {"a pattern of 40", repeating(randomData(40, 24), 4000)},
      // Long enough for the search to abandon the parses that cannot win.
      {"tile-like, long", tileLikeData(12000, 25)},
      {"a pattern of 17 over few values", repeating(randomData(17, 26, 3), 10000)},
      // Long, with bases above 7 or between 4 and 7 winning: the searches
      // of those ranges cannot be ruled out early.
      {"long runs, long",
       [] {
         Bytes d(20000, 0);
         for (std::size_t i = 0; i < d.size(); i += 450) d[i] = static_cast<std::uint8_t>(i);
         return d;
       }()},
      {"a pattern of 40, long", repeating(randomData(40, 27), 12000)},
      {"words of 19 bytes",
       [] {
         const Bytes words = randomData(40 * 19, 28);
         std::mt19937 rng(29);
         Bytes d;
         while (d.size() < 12000) {
           const auto word = words.begin() + static_cast<std::ptrdiff_t>(rng() % 40 * 19);
           d.insert(d.end(), word, word + 19);
         }
         return d;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t best = SIZE_MAX;
    unsigned bestBase = 0;
    std::size_t bestOfThree = SIZE_MAX;
    for (unsigned base = kMinSearchedBase; base <= kMaxBaseLength; ++base) {
      const std::size_t size = encodeBlock(c.data, withBase(base)).bytes.size();
      if (size < best) {
        best = size;
        bestBase = base;
      }
      if (base <= 3) bestOfThree = std::min(bestOfThree, size);
    }
    const EncodedBlock block = encodeBlock(c.data);
    EXPECT_EQ(block.bytes.size(), best);
    EXPECT_EQ(block.base, bestBase);
    const EncodedBlock fast = encodeBlock(c.data, fastOptions());
    EXPECT_EQ(fast.bytes.size(), bestOfThree);
    EXPECT_LE(fast.base, 3u);
  }
}

TEST(BlockEncoderTest, WritesTheSameBlocksAsEver) {
  // Among the cheapest parses the encoder picks one particular one, and
  // blocks already written must stay byte for byte as they are: a digest
  // (FNV-1a) of the blocks of inputs of every kind, in every mode, on both
  // code paths. A change that keeps the sizes but picks another parse of the
  // same cost turns this red.
  const Bytes inputs[] = {
      tileLikeData(20000, 51),
      randomData(9000, 52, 3),
      repeating(randomData(700, 53, 4), 9000),
      randomData(3000, 54),
      [] {
        std::mt19937 rng(55);
        Bytes d;
        while (d.size() < 30000) {  // one draw a statement: the order is fixed
          const bool longRun = rng() % 4 == 0;
          const std::size_t length = 1 + rng() % (longRun ? 600 : 20);
          d.insert(d.end(), length, static_cast<std::uint8_t>(rng() % 3));
        }
        return d;
      }(),
  };
  const EncodeOptions modes[] = {{}, fastOptions(), withBase(0), withBase(3), withBase(9)};
  for (const EncoderPath path : {EncoderPath::kFastest, EncoderPath::kPortable}) {
    BlockEncoder encoder(path);
    std::uint64_t digest = 14695981039346656037u;
    for (const Bytes& data : inputs) {
      for (const EncodeOptions& options : modes) {
        for (const std::uint8_t byte : encoder.encode(data, options).bytes) {
          digest = (digest ^ byte) * 1099511628211u;
        }
      }
    }
    EXPECT_EQ(digest, 6611099778661347217u)
        << (path == EncoderPath::kFastest ? "fastest" : "portable");
  }
}

TEST(BlockEncoderTest, RefusesWhatNoBlockCanHold) {
  const struct {
    const char* name;
    Bytes data;
    EncodeOptions options;
    EncodeErrorKind kind;
    int code;  // the stable number
    const char* text;
  } cases[] = {
      {"one byte too many",
       Bytes(65536, 1),
       {},
       EncodeErrorKind::kInputTooLarge,
       200,
       "input of 65536 bytes: a block holds at most 65535"},
      {"base above 127", Bytes(10, 1), withBase(128), EncodeErrorKind::kBaseOutOfRange, 201,
       "base length 128: it must be 0 to 127"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      packBlock(c.data, c.options);
      ADD_FAILURE() << "no error";
    } catch (const EncodeError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.text(), c.text);
    }
  }
}

}  // namespace
}  // namespace rxk
