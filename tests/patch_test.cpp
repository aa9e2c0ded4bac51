// BPS and IPS patches: each written patch applied by appliers the test
// writes on its own from the formats' descriptions gives back the new
// image; what the writers must not write (an unchanged image, what IPS
// cannot hold) is refused; what the appliers must refuse is; and
// rxk-cli insert and repack write them, with the image or alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract/codec/block_pack.h"
#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/entries/unpack.h"
#include "extract/rom/pointer_table.h"
#include "patch/patch_formats.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::uint32_t crc(const Bytes& bytes, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(size)));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A BPS applier of the test's own: none when the patch is not right.
std::optional<Bytes> applyBps(const Bytes& patch, const Bytes& source) {
  if (patch.size() < 16 || std::string(patch.begin(), patch.begin() + 4) != "BPS1")
    return std::nullopt;
  const std::size_t end = patch.size() - 12;
  if (crc(patch, patch.size() - 4) != le32(patch, patch.size() - 4)) return std::nullopt;
  std::size_t at = 4;
  bool bad = false;
  const auto number = [&] {
    std::uint64_t data = 0, shift = 1;
    while (at < end) {
      const std::uint8_t x = patch[at++];
      data += (x & 0x7F) * shift;
      if (x & 0x80) return data;
      shift <<= 7;
      data += shift;
    }
    bad = true;
    return std::uint64_t{0};
  };
  const std::uint64_t sourceSize = number(), targetSize = number(), metadata = number();
  if (bad || sourceSize != source.size() || crc(source, source.size()) != le32(patch, end))
    return std::nullopt;
  at += metadata;
  Bytes out;
  std::int64_t sourceCursor = 0, targetCursor = 0;
  while (at < end && !bad) {
    const std::uint64_t data = number();
    const std::uint64_t length = (data >> 2) + 1;
    switch (data & 3) {
      case 0:
        for (std::uint64_t k = 0; k < length; ++k) {
          if (out.size() >= source.size()) return std::nullopt;
          out.push_back(source[out.size()]);
        }
        break;
      case 1:
        if (at + length > end) return std::nullopt;
        out.insert(out.end(), patch.begin() + static_cast<std::ptrdiff_t>(at),
                   patch.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        break;
      default: {
        const std::uint64_t offset = number();
        std::int64_t& cursor = (data & 3) == 2 ? sourceCursor : targetCursor;
        cursor += (offset & 1 ? -1 : 1) * static_cast<std::int64_t>(offset >> 1);
        for (std::uint64_t k = 0; k < length; ++k) {
          const Bytes& from = (data & 3) == 2 ? source : out;
          if (cursor < 0 || static_cast<std::size_t>(cursor) >= from.size()) return std::nullopt;
          out.push_back(from[static_cast<std::size_t>(cursor++)]);
        }
      }
    }
  }
  if (bad || out.size() != targetSize || crc(out, out.size()) != le32(patch, end + 4))
    return std::nullopt;
  return out;
}

struct IpsRecord {
  std::size_t offset;
  std::size_t size;
  bool run;
};

// An IPS applier of the test's own, with the records it read.
std::optional<Bytes> applyIps(const Bytes& patch, const Bytes& source,
                              std::vector<IpsRecord>* records = nullptr) {
  if (patch.size() < 8 || std::string(patch.begin(), patch.begin() + 5) != "PATCH")
    return std::nullopt;
  Bytes out = source;
  std::size_t at = 5;
  while (at + 3 <= patch.size()) {
    if (std::string(patch.begin() + static_cast<std::ptrdiff_t>(at),
                    patch.begin() + static_cast<std::ptrdiff_t>(at + 3)) == "EOF")
      return at + 3 == patch.size() ? std::optional<Bytes>(out) : std::nullopt;
    if (at + 5 > patch.size()) return std::nullopt;
    const std::size_t offset = patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
    std::size_t size = patch[at + 3] << 8 | patch[at + 4];
    at += 5;
    const bool run = size == 0;
    if (run) {
      if (at + 3 > patch.size()) return std::nullopt;
      size = patch[at] << 8 | patch[at + 1];
    } else if (at + size > patch.size()) {
      return std::nullopt;
    }
    if (records) records->push_back({offset, size, run});
    if (out.size() < offset + size) out.resize(offset + size, 0);
    for (std::size_t k = 0; k < size; ++k) out[offset + k] = run ? patch[at + 2] : patch[at + k];
    at += run ? 3 : size;
  }
  return std::nullopt;
}

Bytes noise(std::uint32_t seed, std::size_t size) {
  return test::noiseBytes(seed, size);
}

struct PatchCase {
  const char* name;
  Bytes source;
  Bytes target;
};

std::vector<PatchCase> patchCases() {
  const Bytes base = noise(1, 0x20000);
  std::vector<PatchCase> cases;
  Bytes one = base;
  one[0x1234] ^= 0xFF;
  cases.push_back({"one byte", base, one});
  Bytes grown = base;
  const Bytes block = noise(2, 3000);
  grown.insert(grown.end(), block.begin(), block.end());
  grown.resize(0x40000, 0);
  cases.push_back({"a block appended and the image padded", base, grown});
  Bytes moved = base;
  std::copy(base.begin() + 0x8000, base.begin() + 0x9000, moved.begin() + 0x10000);
  cases.push_back({"a block moved", base, moved});
  Bytes scattered = base;
  for (std::size_t i = 0; i < scattered.size(); i += 997) scattered[i] = 0x5A;
  cases.push_back({"changes here and there", base, scattered});
  Bytes filled = base;
  std::fill(filled.begin() + 0x3000, filled.begin() + 0x13000, std::uint8_t{0xFF});
  cases.push_back({"a long run of one byte", base, filled});
  cases.push_back({"from nothing", Bytes{}, noise(3, 100)});
  return cases;
}

TEST(Patch, EachWrittenPatchGivesBackTheTargetThroughAnotherApplier) {
  for (const PatchCase& c : patchCases()) {
    SCOPED_TRACE(c.name);
    const Bytes bps = makeCheckedPatch(PatchFormat::kBps, c.source, c.target);
    EXPECT_EQ(applyBps(bps, c.source), c.target);
    EXPECT_EQ(applyBpsPatch(bps, c.source), c.target);
    const Bytes ips = makeCheckedPatch(PatchFormat::kIps, c.source, c.target);
    EXPECT_EQ(applyIps(ips, c.source), c.target);
    EXPECT_EQ(applyIpsPatch(ips, c.source), c.target);
  }
}

TEST(Patch, BpsWritesChangedBytesOnceAndCopiesWhatMoved) {
  const Bytes base = noise(1, 0x20000);
  // 4,000 bytes of new noise in place: each once, and little besides.
  Bytes changed = base;
  const Bytes fresh = noise(9, 4000);
  std::copy(fresh.begin(), fresh.end(), changed.begin() + 0x5000);
  EXPECT_LE(makeBpsPatch(base, changed).size(), fresh.size() + 40);
  // 4 KiB moved within the image: a copy, not its bytes.
  Bytes moved = base;
  std::copy(base.begin() + 0x8000, base.begin() + 0x9000, moved.begin() + 0x10000);
  EXPECT_LE(makeBpsPatch(base, moved).size(), 60u);
  // 128 KiB of one byte appended: a copy of the output.
  Bytes padded = base;
  padded.resize(0x40000, 0);
  EXPECT_LE(makeBpsPatch(base, padded).size(), 60u);
}

TEST(Patch, IpsRunsAndTheOffsetThatReadsAsEof) {
  // A change at 0x454F46 and a run there: no record starts at that offset.
  Bytes source(0x460000, 0x11);
  Bytes target = source;
  target[0x454F46] = 0x22;
  std::fill(target.begin() + 0x454F46 + 10, target.begin() + 0x454F46 + 200, std::uint8_t{0x33});
  std::vector<IpsRecord> records;
  const Bytes ips = makeCheckedPatch(PatchFormat::kIps, source, target);
  ASSERT_EQ(applyIps(ips, source, &records), target);
  for (const IpsRecord& r : records) EXPECT_NE(r.offset, 0x454F46u);
  EXPECT_TRUE(
      std::any_of(records.begin(), records.end(), [](const IpsRecord& r) { return r.run; }));
  // A long run is one run record per 65,535 bytes.
  Bytes padded(0x30000, 1);
  Bytes grown = padded;
  grown.resize(0x50000, 0);
  records.clear();
  ASSERT_EQ(applyIps(makeIpsPatch(padded, grown), padded, &records), grown);
  EXPECT_EQ(records.size(), 3u);
}

TEST(Patch, WhatAPatchCannotSayIsRefused) {
  const Bytes same = noise(4, 1000);
  for (const PatchFormat format : {PatchFormat::kBps, PatchFormat::kIps}) {
    try {
      makeCheckedPatch(format, same, same);
      ADD_FAILURE() << "a patch of no change";
    } catch (const EditError& error) {
      EXPECT_EQ(error.code(), kPatchNotWritable);
      EXPECT_NE(std::string(error.what()).find("the image does not change"), std::string::npos);
    }
  }
  Bytes big(0x1000010, 0);
  Bytes bigChanged = big;
  bigChanged[0x1000004] = 1;
  EXPECT_THROW(makeIpsPatch(big, bigChanged), EditError);
  EXPECT_EQ(applyBps(makeBpsPatch(big, bigChanged), big), bigChanged);
  EXPECT_THROW(makeIpsPatch(same, Bytes(same.begin(), same.begin() + 10)), EditError);
}

void putNumber(Bytes& out, std::uint64_t n) {
  for (;; --n) {
    const auto x = static_cast<std::uint8_t>(n & 0x7F);
    n >>= 7;
    if (n == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | x));
      return;
    }
    out.push_back(x);
  }
}

void putLe32(Bytes& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

// The library's appliers on patches the test writes byte by byte: every
// kind of action, a target copy over the bytes it writes, metadata, an IPS
// run and a cut after EOF.
TEST(Patch, AppliersTakePatchesWrittenByHand) {
  const Bytes source = noise(11, 600);
  Bytes target(source.begin(), source.begin() + 100);
  target.insert(target.end(), {'X', 'Y', 'Z'});
  target.insert(target.end(), source.begin() + 103, source.end());
  target.insert(target.end(), source.begin() + 200, source.begin() + 260);  // a source copy
  target.insert(target.end(), 20, 0);  // a target read of one byte, a copy of it
  target.insert(target.end(), target.begin() + 10, target.begin() + 30);  // a copy back
  Bytes bps = test::text("BPS1");
  putNumber(bps, source.size());
  putNumber(bps, target.size());
  putNumber(bps, 5);
  bps.insert(bps.end(), {'<', 'x', '/', '>', ' '});
  putNumber(bps, (100 - 1) << 2 | 0);
  putNumber(bps, (3 - 1) << 2 | 1);
  bps.insert(bps.end(), {'X', 'Y', 'Z'});
  putNumber(bps, (497 - 1) << 2 | 0);
  putNumber(bps, (60 - 1) << 2 | 2);
  putNumber(bps, 200 << 1);
  putNumber(bps, (1 - 1) << 2 | 1);
  bps.push_back(0);
  putNumber(bps, (19 - 1) << 2 | 3);
  putNumber(bps, 660 << 1);  // the target cursor from 0 to the zero just written
  putNumber(bps, (20 - 1) << 2 | 3);
  putNumber(bps, (679 - 10) << 1 | 1);  // back from 679 to 10
  putLe32(bps, crc(source, source.size()));
  putLe32(bps, crc(target, target.size()));
  putLe32(bps, crc(bps, bps.size()));
  EXPECT_EQ(applyBpsPatch(bps, source), target);

  // "XYZ" at 100, a run of twenty 7s at 0x258 (past the source's end), and
  // the result cut to 0x260 after EOF.
  const Bytes ips = test::text(std::string("PATCH\x00\x00\x64\x00\x03XYZ", 13) +
                               std::string("\x00\x02\x58\x00\x00\x00\x14\x07", 8) + "EOF" +
                               std::string("\x00\x02\x60", 3));
  Bytes expected = source;
  expected[100] = 'X';
  expected[101] = 'Y';
  expected[102] = 'Z';
  expected.resize(0x260, 7);
  EXPECT_EQ(applyIpsPatch(ips, source), expected);
}

TEST(Patch, AppliersRefuseWhatIsNotAPatchForTheseBytes) {
  const Bytes source = noise(5, 5000);
  Bytes target = source;
  target[100] ^= 1;
  target.resize(6000, 7);
  const Bytes bps = makeBpsPatch(source, target);
  Bytes otherSource = source;
  otherSource[4000] ^= 1;
  Bytes damaged = bps;
  damaged[6] ^= 0x40;
  const Bytes ips = makeIpsPatch(source, target);
  const struct {
    const char* name;
    PatchFormat format;
    Bytes patch;
    Bytes source;
  } cases[] = {
      {"BPS for another source", PatchFormat::kBps, bps, otherSource},
      {"BPS damaged", PatchFormat::kBps, damaged, source},
      {"BPS cut short", PatchFormat::kBps, Bytes(bps.begin(), bps.end() - 1), source},
      {"BPS empty", PatchFormat::kBps, {}, source},
      {"IPS without EOF", PatchFormat::kIps, Bytes(ips.begin(), ips.end() - 3), source},
      {"IPS with bytes after EOF", PatchFormat::kIps,
       [&] {
         Bytes b = ips;
         b.push_back(1);
         return b;
       }(),
       source},
      {"IPS, a run of no bytes", PatchFormat::kIps,
       test::text("PATCH\x01\x02\x03"
                  "\x00\x00\x00\x00\x07"
                  "EOF"),
       source},
      {"not a patch", PatchFormat::kIps, test::text("PATC"), source},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      applyPatch(c.format, c.patch, c.source);
      ADD_FAILURE() << "applied";
    } catch (const DataError& error) {
      EXPECT_EQ(error.code(), kPatchInvalid);
    }
  }
  // A target larger than the limit is refused before it is made.
  EXPECT_THROW(applyBpsPatch(bps, source, 5999), DataError);
  EXPECT_THROW(applyIpsPatch(ips, source, 5999), DataError);
}

// The CLI: a patch with the image, or alone; from a clean original; none
// for an unchanged image.
TEST(Patch, InsertAndRepackWritePatches) {
  test::TempDir dir;
  const std::string rom = dir.file("game.rom");
  test::RomBuilder builder;
  builder.addBlock(0, 0x30000, packBlock(test::tileLikeBytes(3, 600)).bytes)
      .addBlock(1, 0x30400, packBlock(test::tileLikeBytes(5, 900)).bytes)
      .resize(0x40000);
  builder.writeTo(rom);
  const Bytes image = builder.bytes();
  const std::string edit = dir.file("edit.bin");
  test::writeFile(edit, noise(7, 2000));

  // -o and --patch: the patch goes from the image to the output.
  const std::string out = dir.file("out.rom");
  const auto both =
      test::runCliCommand({"insert", rom, "2", edit, "-o", out, "--patch", dir.file("a.bps")});
  ASSERT_EQ(both.code, 0) << both.err;
  const Bytes written = test::readFile(out);
  EXPECT_EQ(applyBps(test::readFile(dir.file("a.bps")), image), written);
  EXPECT_NE(both.out.find(dir.file("a.bps") + ": written, "), std::string::npos) << both.out;

  // --patch alone: the image is left as it is; the IPS patch gives the same.
  const auto alone = test::runCliCommand({"insert", rom, "2", edit, "--patch", dir.file("a.ips")});
  ASSERT_EQ(alone.code, 0) << alone.err;
  EXPECT_EQ(test::readFile(rom), image);
  EXPECT_EQ(applyIps(test::readFile(dir.file("a.ips")), image), written);
  EXPECT_NE(alone.out.find(rom + ": left as it is, only the patch written"), std::string::npos);

  // --patch-base: from the clean original to an image edited twice.
  const std::string edit2 = dir.file("edit2.bin");
  test::writeFile(edit2, test::tileLikeBytes(9, 300));
  const auto second = test::runCliCommand({"insert", out, "1", edit2, "-o", dir.file("twice.rom"),
                                           "--patch", dir.file("b.bps"), "--patch-base", rom});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(applyBps(test::readFile(dir.file("b.bps")), image),
            test::readFile(dir.file("twice.rom")));

  // An unedited folder: no patch, said plainly, nothing written.
  const fs::path folder = dir.path() / "GFX";
  ASSERT_EQ(test::runCliCommand({"unpack", rom, "-o", folder.string(), "-q"}).code, 0);
  const auto none =
      test::runCliCommand({"repack", rom, folder.string(), "--patch", dir.file("c.bps")});
  EXPECT_NE(none.code, 0);
  EXPECT_NE(none.err.find(dir.file("c.bps") + ": the image does not change: no patch written"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(dir.file("c.bps")));

  // An image that cannot be written takes its patch with it.
  fs::create_directory(dir.path() / "folder");
  const auto failed = test::runCliCommand(
      {"insert", rom, "2", edit, "-o", dir.file("folder"), "--patch", dir.file("d.bps")});
  EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
  EXPECT_FALSE(fs::exists(dir.file("d.bps")));

  // A name of neither format is a usage error.
  const auto usage = test::runCliCommand({"insert", rom, "2", edit, "--patch", dir.file("a.xyz")});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("name a .bps or an .ips file"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace rxk
