// The emitter's promise, through the decoder: any parse of the data becomes
// a block that decodes to the data, ends at its last item, has the size the
// items give and clear unused control bits. And the encoder's two code paths
// give the same blocks.
#include "extract/codec/encoder/block_emitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "extract/codec/block_decoder.h"
#include "extract/codec/block_encoder.h"
#include "extract/codec/encoder/match_finder.h"
#include "extract/rom/rom_image.h"
#include "tests/rom_builder.h"

namespace rxk::encoder {
namespace {

using test::Bytes;

Bytes mixed(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    if (rng() % 3 == 0 || out.empty()) {
      out.push_back(static_cast<std::uint8_t>(rng() % 5));
    } else if (rng() % 2 == 0) {
      out.insert(out.end(), 1 + rng() % 450, static_cast<std::uint8_t>(rng() % 5));
    } else {
      const std::size_t from = rng() % out.size();
      const std::size_t length = 1 + rng() % 60;
      for (std::size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    }
  }
  out.resize(size);
  return out;
}

struct Emitted {
  std::vector<std::uint16_t> choice;
  std::size_t items = 0;
  std::size_t itemBytes = 0;
};

// A random parse for `base`: at each item a literal or a copy of a random
// length the match allows; `preferCopies` makes copies likely.
Emitted randomParse(const Matches& m, unsigned base, std::mt19937& rng, bool preferCopies) {
  Emitted e;
  const std::size_t n = m.length.size();
  e.choice.assign(n, 0);
  for (std::size_t i = 0; i < n;) {
    const unsigned shortest = std::max(1u, base);
    const unsigned longest = std::min<unsigned>(m.length[i], base + 270);
    ++e.items;
    if (longest >= shortest && (preferCopies || rng() % 2 == 0)) {
      const unsigned length = shortest + static_cast<unsigned>(rng() % (longest - shortest + 1));
      e.choice[i] = static_cast<std::uint16_t>(length);
      e.itemBytes += length - base < 15 ? 2 : 3;
      i += length;
    } else {
      e.itemBytes += 1;
      ++i;
    }
  }
  return e;
}

TEST(BlockEmitterTest, WritesBlocksThatDecodeToTheData) {
  MatchFinder finder;
  std::mt19937 rng(3);
  for (int round = 0; round < 120; ++round) {
    const std::size_t n = round < 40 ? rng() % 20 : rng() % 20000;
    const Bytes data = mixed(n, static_cast<unsigned>(rng()));
    Matches m;
    finder.findMatches(data, m);
    const unsigned base = round % 4 == 0 ? 0 : static_cast<unsigned>(rng() % 128);
    const Emitted e = randomParse(m, base, rng, round % 2 == 0);
    const Bytes block = emitBlock(data, m, e.choice, base);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(n) + " bytes, base " +
                 std::to_string(base));
    ASSERT_EQ(block.size(), 3 + std::max<std::size_t>(1, (e.items + 7) / 8) + e.itemBytes);
    EXPECT_EQ(block[0], base);
    EXPECT_EQ(block[1] | block[2] << 8, static_cast<int>(n));
    RomImage image(block);
    const auto buffer = std::make_unique<DecodeBuffer>();
    const DecodedBlock decoded = decodeBlock(image, 0, *buffer);
    EXPECT_EQ(decoded.packedLength, static_cast<std::int64_t>(block.size()));
    ASSERT_EQ(decoded.size, n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer->begin()));
    // The last control byte's unused bits: its items are the last
    // ((items - 1) % 8) + 1, so the bits above them are clear.
    if (e.items > 0) {
      const std::size_t lastItems = (e.items - 1) % 8 + 1;
      std::size_t at = 3;  // find the last control byte by walking the items
      std::size_t control = 3;
      std::size_t i = 0;
      for (std::size_t item = 0; item < e.items; ++item) {
        if (item % 8 == 0) control = at++;
        const unsigned length = e.choice[i];
        at += length == 0 ? 1 : (length - base < 15 ? 2 : 3);
        i += length == 0 ? 1 : length;
      }
      EXPECT_EQ(block[control] >> lastItems, 0) << "unused control bits";
    } else {
      EXPECT_EQ(block[3], 0);
    }
  }
}

TEST(BlockEmitterTest, WritesTheLengthCodesAtTheirEdges) {
  // A literal, then one copy of base + 14 (the longest 2-byte pair), of
  // base + 15 and of base + 270 (the shortest and longest 3-byte ones).
  const struct {
    unsigned base;
    unsigned length;
    Bytes pair;  // the copy's bytes after the literal
  } cases[] = {
      {0, 14, {0x00, 0xE0}}, {0, 15, {0x00, 0xF0, 0x00}}, {0, 270, {0x00, 0xF0, 0xFF}},
      {5, 19, {0x00, 0xE0}}, {5, 20, {0x00, 0xF0, 0x00}}, {127, 397, {0x00, 0xF0, 0xFF}},
      {1, 1, {0x00, 0x00}},  {3, 3, {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    const Bytes data(1 + c.length, 'w');
    Matches m;
    MatchFinder().findMatches(data, m);
    std::vector<std::uint16_t> choice(data.size(), 0);
    choice[1] = static_cast<std::uint16_t>(c.length);
    Bytes expected{static_cast<std::uint8_t>(c.base), static_cast<std::uint8_t>(data.size() & 0xFF),
                   static_cast<std::uint8_t>(data.size() >> 8), 0x01, 'w'};
    for (const std::uint8_t byte : c.pair) expected.push_back(byte);
    EXPECT_EQ(emitBlock(data, m, choice, c.base), expected)
        << "base " << c.base << ", length " << c.length;
  }
}

TEST(EncoderPathsTest, BothPathsWriteTheSameBlocks) {
  BlockEncoder fastest(EncoderPath::kFastest);
  BlockEncoder portable(EncoderPath::kPortable);
  std::mt19937 rng(9);
  for (int round = 0; round < 12; ++round) {
    const Bytes data = mixed(1 + rng() % 30000, static_cast<unsigned>(rng()));
    for (const bool fast : {false, true}) {
      EncodeOptions options;
      options.fast = fast;
      EXPECT_EQ(fastest.encode(data, options).bytes, portable.encode(data, options).bytes)
          << "round " << round << (fast ? ", fast" : "");
    }
  }
}

TEST(EncoderPathsTest, OneEncoderGivesWhatAFreshOneGives) {
  // An encoder's workspace carries nothing from one block to the next.
  BlockEncoder encoder;
  std::mt19937 rng(10);
  for (int round = 0; round < 10; ++round) {
    const Bytes data = mixed(rng() % (round % 2 ? 500 : 40000), static_cast<unsigned>(rng()));
    EXPECT_EQ(encoder.encode(data).bytes, encodeBlock(data).bytes) << "round " << round;
  }
}

}  // namespace
}  // namespace rxk::encoder
