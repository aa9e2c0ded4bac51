// The fast decoder, on each of its paths, against the plain reference
// decoder: for generated blocks, well formed and malformed, whole and cut
// short, both must give the same size, packed length and buffer, or the same
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"
#include "tests/reference_decoder.h"
#include "tests/rom_builder.h"

namespace rxk::test {
namespace {

using Buffer = std::unique_ptr<DecodeBuffer>;
using Decoder = std::function<DecodedBlock(RomImage&, std::int64_t, DecodeBuffer&)>;

// One item of a block's stream.
struct Item {
  bool literal;
  std::uint8_t byte;      // the literal
  std::uint16_t word;     // the copy pair
  std::uint8_t extended;  // E, used when the length code is 15
};

// Lays out a block: the header, then the items with a control byte before
// every 8 of them.
Bytes layOut(std::uint8_t baseByte, std::uint16_t size, const std::vector<Item>& items) {
  Bytes out{baseByte, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
  for (std::size_t i = 0; i < items.size(); i += 8) {
    const std::size_t controlAt = out.size();
    out.push_back(0);
    for (std::size_t j = i; j < std::min(items.size(), i + 8); ++j) {
      const Item& item = items[j];
      if (item.literal) {
        out[controlAt] = static_cast<std::uint8_t>(out[controlAt] | (1u << (j - i)));
        out.push_back(item.byte);
        continue;
      }
      out.push_back(static_cast<std::uint8_t>(item.word));
      out.push_back(static_cast<std::uint8_t>(item.word >> 8));
      if ((item.word >> 12) == 15) out.push_back(item.extended);
    }
  }
  if (items.empty()) out.push_back(0);  // the first control byte is always read
  return out;
}

// What a block generator may produce besides well-formed items.
struct Faults {
  int beforeStart = 0;  // in 1000: a copy reaching before position 0
  int overshoot = 0;    // in 1000: a copy longer than what is still due
  int zeroLength = 0;   // in 1000 (B = 0 only): a copy of length 0
};

// A random block of `size` bytes with base length `base`, mixing literal runs,
// short-distance repeats and long copies the way tile data does.
Bytes randomBlock(std::mt19937& rng, unsigned base, std::uint16_t size, const Faults& faults,
                  std::uint8_t unusedBit = 0) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  std::vector<Item> items;
  unsigned produced = 0;
  const unsigned literalShare = pick(0, 100);
  while (produced < size) {
    const unsigned due = size - produced;
    const unsigned roll = pick(0, 999);
    if (roll < static_cast<unsigned>(faults.zeroLength) && base == 0) {
      items.push_back(Item{false, 0, static_cast<std::uint16_t>(pick(0, 0x0FFF)), 0});
      continue;
    }
    const bool beforeStart = pick(0, 999) < static_cast<unsigned>(faults.beforeStart);
    const bool overshoot = pick(0, 999) < static_cast<unsigned>(faults.overshoot);
    if (!beforeStart && (produced == 0 || pick(0, 99) < literalShare)) {
      items.push_back(
          Item{true, static_cast<std::uint8_t>(pick(0, 3) == 0 ? 0 : pick(0, 255)), 0, 0});
      ++produced;
      continue;
    }
    unsigned distance;
    if (beforeStart) {
      distance = pick(std::min(produced + 1, 4096u), 4096);
    } else {
      const unsigned reach = std::min(produced, 4096u);
      switch (pick(0, 3)) {
        case 0:
          distance = pick(1, std::min(reach, 8u));
          break;
        case 1:
          distance = pick(1, std::min(reach, 32u));
          break;
        default:
          distance = pick(1, reach);
          break;
      }
    }
    const unsigned longest = base + 15 + 255;
    unsigned length;
    if (overshoot && due < longest) {
      length = pick(due, longest);
    } else {
      const unsigned most = std::min(longest, due);
      if (most < std::max(base, 1u)) {  // too little due for a copy: a literal
        items.push_back(Item{true, static_cast<std::uint8_t>(pick(0, 255)), 0, 0});
        ++produced;
        continue;
      }
      length = pick(std::max(base, 1u), pick(0, 3) == 0 ? most : std::min(most, base + 14));
    }
    const unsigned extra = length - base;
    const unsigned code = std::min(extra, 15u);
    items.push_back(Item{false, 0, static_cast<std::uint16_t>((code << 12) | (distance - 1)),
                         static_cast<std::uint8_t>(extra - code)});
    produced += length;
  }
  return layOut(static_cast<std::uint8_t>(base | unusedBit), size, items);
}

struct Outcome {
  std::optional<DecodedBlock> block;
  int code = 0;
  std::string text;
  Buffer buffer;
};

Outcome run(Decoder decoder, RomImage& rom, std::int64_t offset, const DecodeBuffer& start) {
  Outcome outcome;
  outcome.buffer = std::make_unique<DecodeBuffer>(start);
  try {
    outcome.block = decoder(rom, offset, *outcome.buffer);
  } catch (const IoError& error) {
    outcome.code = error.code();
    outcome.text = error.text();
  }
  return outcome;
}

// Both decoders on the same image and starting buffer; they must agree. On a
// failure the buffer below N is unspecified, so only what lies from N on is
// compared (a failure in the header leaves the whole buffer as it was).
void expectSameOutcome(const Bytes& image, std::int64_t offset, const DecodeBuffer& start,
                       const std::string& what, DecoderPath path) {
  RomImage plainRom(image);
  RomImage fastRom(image);
  const Outcome plain = run(&referenceDecodeBlock, plainRom, offset, start);
  const Outcome fast =
      run([path](RomImage& rom, std::int64_t at,
                 DecodeBuffer& buffer) { return decodeBlock(rom, at, buffer, path); },
          fastRom, offset, start);
  SCOPED_TRACE(what);
  ASSERT_EQ(plain.block.has_value(), fast.block.has_value())
      << "plain: " << (plain.block ? "decoded" : plain.text)
      << ", fast: " << (fast.block ? "decoded" : fast.text);
  if (plain.block) {
    EXPECT_EQ(plain.block->size, fast.block->size);
    EXPECT_EQ(plain.block->packedLength, fast.block->packedLength);
    EXPECT_TRUE(*plain.buffer == *fast.buffer) << "the buffers differ";
    return;
  }
  EXPECT_EQ(plain.code, fast.code);
  EXPECT_EQ(plain.text, fast.text);
  std::size_t size = 0;  // N, when the header could be read
  if (offset >= 0 && static_cast<std::size_t>(offset) + 3 <= image.size()) {
    const auto at = static_cast<std::size_t>(offset);
    size = image[at + 1] | (std::size_t{image[at + 2]} << 8);
  }
  EXPECT_TRUE(std::equal(fast.buffer->begin() + static_cast<std::ptrdiff_t>(size),
                         fast.buffer->end(), start.begin() + static_cast<std::ptrdiff_t>(size)))
      << "the failed block changed the buffer from N on";
}

class DecoderDifferential : public ::testing::TestWithParam<DecoderPath> {};

DecodeBuffer noiseBuffer(std::mt19937& rng) {
  DecodeBuffer buffer;
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(rng());
  return buffer;
}

TEST_P(DecoderDifferential, WellFormedBlocksOfEverySizeClass) {
  std::mt19937 rng(1);
  const DecodeBuffer start = noiseBuffer(rng);
  const std::uint16_t sizes[] = {0,  1,   2,   7,   8,    9,    15,   16,    17,    31,
                                 33, 100, 397, 398, 1000, 4095, 4097, 20000, 65534, 65535};
  for (const std::uint16_t size : sizes) {
    for (const unsigned base : {0u, 1u, 2u, 3u, 16u, 127u}) {
      const Bytes block = randomBlock(rng, base, size, Faults{});
      expectSameOutcome(block, 0, start, "N=" + std::to_string(size) + " B=" + std::to_string(base),
                        GetParam());
    }
  }
}

TEST_P(DecoderDifferential, EveryShortDistanceWithEveryLength) {
  // Each copy pattern of the shuffled copies (distances below 16, 16 and
  // beyond) at every length around 16 and the extended lengths, after
  // literal runs of every length, with each copy's pair at every place of its
  // control byte.
  std::mt19937 rng(8);
  const DecodeBuffer start = noiseBuffer(rng);
  for (const unsigned base : {1u, 2u, 3u}) {
    for (unsigned distance = 1; distance <= 34; ++distance) {
      std::vector<Item> items;
      unsigned produced = 0;
      for (unsigned k = 0; k < 40; ++k) {  // literals enough for the distance
        items.push_back(Item{true, static_cast<std::uint8_t>(rng()), 0, 0});
        ++produced;
      }
      for (unsigned length = base; length <= base + 40; ++length) {
        for (unsigned run = 0; run < (length % 9); ++run) {
          items.push_back(Item{true, static_cast<std::uint8_t>(rng()), 0, 0});
          ++produced;
        }
        const unsigned extra = length - base;
        const unsigned code = std::min(extra, 15u);
        items.push_back(Item{false, 0, static_cast<std::uint16_t>((code << 12) | (distance - 1)),
                             static_cast<std::uint8_t>(extra - code)});
        produced += length;
      }
      const Bytes block =
          layOut(static_cast<std::uint8_t>(base), static_cast<std::uint16_t>(produced), items);
      expectSameOutcome(block, 0, start,
                        "B=" + std::to_string(base) + " D=" + std::to_string(distance), GetParam());
    }
  }
}

TEST_P(DecoderDifferential, MalformedBlocks) {
  std::mt19937 rng(2);
  const DecodeBuffer start = noiseBuffer(rng);
  struct Case {
    const char* name;
    Faults faults;
  };
  const Case cases[] = {
      {"before start", {200, 0, 0}},
      {"overshoot", {0, 1000, 0}},
      {"zero length", {0, 0, 300}},
      {"all faults", {100, 100, 100}},
  };
  for (const Case& c : cases) {
    for (int trial = 0; trial < 300; ++trial) {
      const unsigned base =
          trial % 3 == 0 ? 0 : std::uniform_int_distribution<unsigned>(0, 40)(rng);
      const auto size = static_cast<std::uint16_t>(
          trial % 10 == 0 ? std::uniform_int_distribution<unsigned>(0, 65535)(rng)
                          : std::uniform_int_distribution<unsigned>(0, 700)(rng));
      const Bytes block =
          randomBlock(rng, base, size, c.faults, trial % 2 ? std::uint8_t{0x80} : std::uint8_t{0});
      expectSameOutcome(block, 0, start, std::string(c.name) + " #" + std::to_string(trial),
                        GetParam());
    }
  }
}

TEST_P(DecoderDifferential, RandomBytes) {
  // Streams of arbitrary bytes: every item kind and fault in no order, often
  // running past the end of the image.
  std::mt19937 rng(3);
  const DecodeBuffer start = noiseBuffer(rng);
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes image(std::uniform_int_distribution<std::size_t>(0, 2000)(rng));
    for (auto& byte : image) byte = static_cast<std::uint8_t>(rng());
    if (image.size() >= 3 && trial % 2 == 0) {  // keep N small enough to finish at times
      image[1] = static_cast<std::uint8_t>(rng() % 200);
      image[2] = 0;
    }
    expectSameOutcome(image, 0, start, "trial " + std::to_string(trial), GetParam());
  }
}

TEST_P(DecoderDifferential, CutAtEveryLength) {
  std::mt19937 rng(4);
  const DecodeBuffer start = noiseBuffer(rng);
  struct Case {
    unsigned base;
    std::uint16_t size;
    Faults faults;
  };
  const Case cases[] = {
      {2, 300, {}}, {0, 500, {}}, {3, 2000, {}}, {0, 600, {50, 50, 50}}, {5, 65535, {}}};
  for (const Case& c : cases) {
    const Bytes block = randomBlock(rng, c.base, c.size, c.faults);
    // Every length for the smaller blocks; for the largest, every length
    // near both ends and a spread in between.
    for (std::size_t cut = 0; cut <= block.size(); ++cut) {
      if (c.size > 10000 && cut > 200 && block.size() - cut > 200 && cut % 997 != 0) continue;
      const Bytes image(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
      expectSameOutcome(image, 0, start,
                        "N=" + std::to_string(c.size) + " cut at " + std::to_string(cut),
                        GetParam());
      if (HasFailure()) return;
    }
  }
}

TEST_P(DecoderDifferential, BlocksAtOffsetsAndNegativeOffsets) {
  std::mt19937 rng(5);
  const DecodeBuffer start = noiseBuffer(rng);
  const Bytes block = randomBlock(rng, 3, 3000, Faults{});
  Bytes image(100, 0x55);
  image.insert(image.end(), block.begin(), block.end());
  image.resize(image.size() + 50, 0xAA);
  for (const std::int64_t offset :
       {std::int64_t{-1}, std::int64_t{-100000}, std::int64_t{0}, std::int64_t{99},
        std::int64_t{100}, static_cast<std::int64_t>(image.size()) - 3,
        static_cast<std::int64_t>(image.size()), static_cast<std::int64_t>(image.size()) + 5}) {
    expectSameOutcome(image, offset, start, "offset " + std::to_string(offset), GetParam());
  }
}

TEST_P(DecoderDifferential, BlocksInARowShareTheBuffer) {
  // Copies reaching before a block's start read what earlier blocks left:
  // decode a run of blocks into one buffer per decoder and compare after each.
  std::mt19937 rng(6);
  auto plainBuffer = std::make_unique<DecodeBuffer>(noiseBuffer(rng));
  auto fastBuffer = std::make_unique<DecodeBuffer>(*plainBuffer);
  for (int k = 0; k < 60; ++k) {
    const auto size = static_cast<std::uint16_t>(
        std::uniform_int_distribution<unsigned>(k % 4 == 0 ? 60000 : 0, 65535)(rng));
    const Bytes block =
        randomBlock(rng, static_cast<unsigned>(k % 5), size, Faults{k % 2 ? 30 : 0, 5, 5});
    RomImage plainRom(block);
    RomImage fastRom(block);
    const DecodedBlock plain = referenceDecodeBlock(plainRom, 0, *plainBuffer);
    const DecodedBlock fast = decodeBlock(fastRom, 0, *fastBuffer, GetParam());
    ASSERT_EQ(plain.size, fast.size) << "block " << k;
    ASSERT_EQ(plain.packedLength, fast.packedLength) << "block " << k;
    ASSERT_TRUE(*plainBuffer == *fastBuffer) << "block " << k;
  }
}

TEST_P(DecoderDifferential, BlocksAcrossTheReadWindowOfAFile) {
  // In a file the image is read a window at a time; blocks that start near a
  // window's end, or are longer than a window, must decode as in memory.
  std::mt19937 rng(7);
  TempDir dir;
  Bytes image;
  std::vector<std::int64_t> offsets;
  // A long malformed block: copies of length 0 make its stream longer than a
  // window, and the file ends before N is reached.
  {
    std::vector<Item> items(RomImage::kReadCacheSize / 2 + 1000, Item{false, 0, 0x0123, 0});
    items.push_back(Item{true, 0x42, 0, 0});
    offsets.push_back(0);
    const Bytes longBlock = layOut(0, 2, items);
    image.insert(image.end(), longBlock.begin(), longBlock.end());
  }
  for (int k = 0; k < 12; ++k) {
    const Bytes block = randomBlock(rng, 2, 65535, Faults{});
    offsets.push_back(static_cast<std::int64_t>(image.size()));
    image.insert(image.end(), block.begin(), block.end());
  }
  // The window ends just after a start: a block near a boundary.
  offsets.push_back(static_cast<std::int64_t>(RomImage::kReadCacheSize) - 10);
  offsets.push_back(static_cast<std::int64_t>(image.size()) - 20);  // runs off the end
  const std::string path = dir.file("rom.bin");
  writeFile(path, image);

  FileServices& files = systemFileServices();
  RomImage plainRom(files, path);
  RomImage fastRom(files, path);
  RomImage memoryRom(image);
  auto plainBuffer = std::make_unique<DecodeBuffer>();
  auto fastBuffer = std::make_unique<DecodeBuffer>();
  auto memoryBuffer = std::make_unique<DecodeBuffer>();
  for (const std::int64_t offset : offsets) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    std::optional<DecodedBlock> plain;
    std::optional<DecodedBlock> fast;
    std::optional<DecodedBlock> memory;
    std::string plainError;
    std::string fastError;
    try {
      plain = referenceDecodeBlock(plainRom, offset, *plainBuffer);
    } catch (const IoError& e) {
      plainError = e.what();
    }
    try {
      fast = decodeBlock(fastRom, offset, *fastBuffer, GetParam());
      memory = decodeBlock(memoryRom, offset, *memoryBuffer, GetParam());
    } catch (const IoError& e) {
      fastError = e.what();
    }
    ASSERT_EQ(plainError, fastError);
    if (!plain) continue;
    ASSERT_TRUE(fast && memory);
    EXPECT_EQ(plain->packedLength, fast->packedLength);
    EXPECT_EQ(plain->packedLength, memory->packedLength);
    EXPECT_TRUE(
        std::equal(plainBuffer->begin(), plainBuffer->begin() + plain->size, fastBuffer->begin()));
    EXPECT_TRUE(std::equal(plainBuffer->begin(), plainBuffer->begin() + plain->size,
                           memoryBuffer->begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DecoderDifferential,
                         ::testing::Values(DecoderPath::kFastest, DecoderPath::kPortable),
                         [](const ::testing::TestParamInfo<DecoderPath>& path) {
                           return std::string(path.param == DecoderPath::kFastest ? "Fastest"
                                                                                  : "Portable");
                         });

}  // namespace
}  // namespace rxk::test
