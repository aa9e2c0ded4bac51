#include "extract/codec/block_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extract/common/io_error.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::BlockWriter;
using test::Bytes;
using test::runBlock;
using test::text;

// Decodes the block at `offset` of `image` into `buffer`; returns its bytes.
Bytes decodeAt(const Bytes& image, std::int64_t offset, DecodeBuffer& buffer,
               std::int64_t* packed = nullptr) {
  RomImage rom(image);
  const DecodedBlock block = decodeBlock(rom, offset, buffer);
  if (packed) *packed = block.packedLength;
  return Bytes(buffer.begin(), buffer.begin() + block.size);
}

int failureCode(const Bytes& image, std::int64_t offset) {
  auto buffer = std::make_unique<DecodeBuffer>();
  try {
    decodeAt(image, offset, *buffer);
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

TEST(BlockDecoderTest, DecodesWellFormedBlocksReadingExactlyTheirBytes) {
  const struct {
    const char* name;
    Bytes block;
    Bytes expected;
  } cases[] = {
      {"literals, then a copy of distance 3",
       {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20},
       text("ABCABCAB")},
      {"a copy of distance 1 repeats the last byte",
       {0x02, 0x05, 0x00, 0x01, 0x41, 0x00, 0x20},
       text("AAAAA")},
      {"extended length byte; bit 7 of the base length ignored",
       {0x82, 0x22, 0x00, 0x01, 0x5A, 0x00, 0xF0, 0x10},
       Bytes(34, 'Z')},
      {"nine literals take two control bytes",
       {0x00, 0x09, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9},
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"eight literals read no control byte after the first",
       {0x00, 0x08, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"unneeded control bits set", {0x00, 0x02, 0x00, 0xFF, 7, 8}, {7, 8}},
      {"empty block: the four header bytes only", {0x7F, 0x00, 0x00, 0xFF}, {}},
      {"a copy of distance 2 repeats two bytes",
       {0x01, 0x07, 0x00, 0x03, 'x', 'y', 0x01, 0x40},
       text("xyxyxyx")},
      {"the largest length, 127 + 15 + 255",
       BlockWriter(127, 398).literal('m').copy(1, 15, 255).bytes(), Bytes(398, 'm')},
      {"a control byte after eight items, mid-stream",
       BlockWriter(1, 13).literals(text("abcdefg")).copy(7, 1).literal('!').copy(1, 2).bytes(),
       text("abcdefgab!!!!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block at offset 5, after bytes that are not part of it.
    Bytes image(5 + c.block.size(), 9);
    std::copy(c.block.begin(), c.block.end(), image.begin() + 5);
    auto buffer = std::make_unique<DecodeBuffer>();
    std::int64_t packed = 0;
    EXPECT_EQ(decodeAt(image, 5, *buffer, &packed), c.expected);
    EXPECT_EQ(packed, static_cast<std::int64_t>(c.block.size()));
    image.pop_back();
    EXPECT_EQ(failureCode(image, 5), kReadBeyondEnd) << "needs its last byte";
  }
}

TEST(BlockDecoderTest, CopiesReachBackTheLargestDistance) {
  Bytes data(4096);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const Bytes block = BlockWriter(0, 4096 + 20).literals(data).copy(4096, 15, 5).bytes();
  auto buffer = std::make_unique<DecodeBuffer>();
  Bytes expected = data;
  expected.insert(expected.end(), data.begin(), data.begin() + 20);
  EXPECT_EQ(decodeAt(block, 0, *buffer), expected);
}

TEST(BlockDecoderTest, ReadFailuresEndTheBlock) {
  const Bytes block = {0x03, 0x08, 0x00, 0x07, 0x41, 0x42, 0x43, 0x02, 0x20};
  const struct {
    const char* name;
    Bytes image;
    std::int64_t offset;
    int code;
  } cases[] = {
      {"negative offset", block, -1, kNegativeSeek},
      {"most negative offset", block, INT32_MIN, kNegativeSeek},
      {"offset at the end", block, 9, kReadBeyondEnd},
      {"offset far beyond the end", block, 0x3FFFFF, kReadBeyondEnd},
      {"header cut short", {0x00, 0x05}, 0, kReadBeyondEnd},
      {"pair cut short", {0x00, 0x05, 0x00, 0x01, 0x41, 0x00}, 0, kReadBeyondEnd},
      {"extended byte missing", {0x00, 0x30, 0x00, 0x01, 0x41, 0x00, 0xF0}, 0, kReadBeyondEnd},
      {"control byte missing", {0x00, 0x09, 0x00, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 0, kReadBeyondEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(failureCode(c.image, c.offset), c.code) << c.name;
}

TEST(BlockDecoderTest, MalformedBlocksStayInsideTheBufferAndEnd) {
  auto buffer = std::make_unique<DecodeBuffer>();
  std::int64_t packed = 0;

  // A copy that overshoots the size stops at it; the next item is not read.
  EXPECT_EQ(decodeAt(BlockWriter(0, 3).literal('a').copy(1, 15, 200).bytes(), 0, *buffer, &packed),
            text("aaa"));
  EXPECT_EQ(packed, 8);

  // Zero-length copies produce nothing; the stream goes on.
  EXPECT_EQ(decodeAt(BlockWriter(0, 1).copy(1, 0).copy(300, 0).literal('k').bytes(), 0, *buffer),
            text("k"));

  // A copy reaching before the block's start reads the end of the buffer,
  // which a fresh buffer holds as zeros...
  const Bytes reachBack = BlockWriter(0, 3).literal('a').copy(4096, 2).bytes();
  EXPECT_EQ(decodeAt(reachBack, 0, *buffer), (Bytes{'a', 0, 0}));
  // ...and which an earlier block of the same buffer left behind.
  EXPECT_EQ(decodeAt(runBlock('Q', 65535), 0, *buffer), Bytes(65535, 'Q'));
  EXPECT_EQ(decodeAt(reachBack, 0, *buffer), text("aQQ"));
  // Position 65,535 is never written by a block, so it keeps its zero.
  EXPECT_EQ(decodeAt(BlockWriter(0, 2).copy(2, 2).bytes(), 0, *buffer), (Bytes{'Q', 0}));
}

TEST(BlockDecoderTest, NoReadPastTheImageWhereItEndsCloseToAControlByte) {
  // 8 literals, then a control byte 29 bytes before the image's end: 7
  // extended pairs and a literal, then a control byte of pairs that the end
  // cuts. No load may reach past the end, not even one the decoder would
  // not use: the image is an allocation of exactly its size, so that
  // AddressSanitizer sees any such read.
  BlockWriter writer(3, 1000);
  for (std::uint8_t i = 0; i < 8; ++i) writer.literal(i);
  for (unsigned i = 0; i < 7; ++i) writer.copy(1 + i, 15, 0);
  writer.literal(0xAA);
  Bytes block = writer.bytes();
  ASSERT_EQ(block.size(), 35u);
  block.resize(41, 0x00);  // the next control byte, two pairs and a cut one
  const Bytes image(block.begin(), block.end());
  EXPECT_EQ(failureCode(image, 0), kReadBeyondEnd);
}

}  // namespace
}  // namespace rxk
