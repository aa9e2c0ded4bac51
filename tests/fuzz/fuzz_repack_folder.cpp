// Reading a repack folder: the files of a folder the fuzzer fills, read as
// repack reads them, against a small image of three entries.
//
// Input: a flags byte (bit 0: a record made of the real digests of the files
// the input marks, else the record's text is the input's; bit 1: the record
// names another image; bit 2: each file read alone with a record's word
// for a sheet without a tag, bit 3: as one its record names; bit 4: the
// record is of version 1, SHA-256), then files, each: a kind byte (low 3
// bits: entry 1..3 as .bin, as .png, a valid sheet of the entry's bytes with
// chosen changes, a name of the input's own, entry 0 or 4 (not in the
// table), a symbolic link; bit 3: marked for the record), a 16-bit length
// and that many bytes. The rest, without bit 0, is the record's text.
//
// Checked: parseEntryName accepts exactly the names of the form K)$HEX.bin or
// .png; listEntryFiles gives distinct entries in order within the table, or
// an IoError; readEntryFile gives at most 65,535 bytes or a DataError or
// IoError; a record either fails to parse or formats back to a text that
// parses to the same record; the comparison gives edits in entry order, each
// of at most 65,535 bytes and different from what its entry decodes to, or
// an error; and nothing is thrown but IoError and DataError.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "digest/xxh3_hasher.h"
#include "extract/codec/block_encoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/edit/block_insertion.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "png/entry_sheet_codec.h"
#include "png/png_sheet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using rxk::fuzz::InputReader;
using rxk::fuzz::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kOffsets[] = {0x30000, 0x30400, 0x30800};

struct Image {
  Image() {
    rxk::test::RomBuilder rom;
    for (int k = 0; k < 3; ++k) {
      Bytes bytes(static_cast<std::size_t>(64 * (k + 1) + k));
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(k + 3) >> 2);
      data.push_back(bytes);
      rom.addBlock(k, kOffsets[k], rxk::packBlock(bytes).bytes);
    }
    image = rom.resize(0x31000).bytes();
  }
  std::vector<Bytes> data;
  Bytes image;
};

const Image& theImage() {
  static const Image image;
  return image;
}

// Whether `name` has the form K)$HEX.bin or K)$HEX.png.
bool looksLikeEntry(std::string_view name) {
  const auto close = name.find(")$");
  if (close == 0 || close == std::string_view::npos) return false;
  for (std::size_t i = 0; i < close; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  const std::string_view rest = name.substr(close + 2);
  if (rest.size() < 5) return false;
  const std::string_view extension = rest.substr(rest.size() - 4);
  if (extension != ".bin" && extension != ".png") return false;
  for (const char c : rest.substr(0, rest.size() - 4))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string nameOf(int entry, const char* extension) {
  const std::int32_t offset = entry >= 1 && entry <= 3 ? kOffsets[entry - 1] : 0x40000;
  const std::string bin = rxk::outputFileName(static_cast<std::size_t>(entry), offset);
  return bin.substr(0, bin.size() - 4) + extension;
}

// A name of the input's own, made safe for a file: no separator, no NUL,
// not "." or "..", at most 64 bytes.
std::string ownName(std::span<const std::uint8_t> bytes) {
  std::string name;
  for (const std::uint8_t b : bytes.first(std::min<std::size_t>(bytes.size(), 64)))
    name.push_back(b == '/' || b == 0 || b == '\\' ? '_' : static_cast<char>(b));
  if (name.empty() || name == "." || name == "..") name = "x";
  return name;
}

void writeBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ignored;
  fs::remove(path, ignored);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

template <typename Body>
void expectingOnlyOurErrors(Body body) {
  try {
    body();
  } catch (const rxk::IoError&) {
  } catch (const rxk::DataError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Image& image = theImage();
  ScratchDir::clear();
  const fs::path folder = ScratchDir::path() / "GFX";
  fs::create_directory(folder);
  InputReader in(data, size);
  const std::uint8_t flags = in.byte();

  const rxk::ContentHasher& hasher = rxk::xxh3Hasher();
  rxk::UnpackRecord record;
  record.version = flags & 16 ? 1 : rxk::kUnpackRecordVersion;
  record.imageSize = image.image.size();
  Bytes named = image.image;
  if (flags & 2) named[0] ^= 1;
  record.imageDigest = record.digestOf(named, hasher);
  std::vector<std::string> names;
  for (int files = 0; files < 8 && !in.rest().empty(); ++files) {
    const std::uint8_t kind = in.byte();
    const std::uint16_t asked = in.u16();  // before rest(): the order matters
    const std::size_t length = std::min<std::size_t>(asked, in.rest().size());
    const std::span<const std::uint8_t> bytes = in.rest().first(length);
    for (std::size_t i = 0; i < length; ++i) in.byte();
    const int entry = 1 + (kind >> 4) % 3;
    std::string name;
    Bytes contents(bytes.begin(), bytes.end());
    switch (kind & 7) {
      case 0:
        name = nameOf(entry, ".bin");
        break;
      case 1:
        name = nameOf(entry, ".png");
        break;
      case 2: {
        // A sheet rxk wrote of the entry's bytes, the input's bytes laid over
        // the PNG from its 40th byte on (past the header).
        name = nameOf(entry, ".png");
        contents = rxk::encodeSheetPng(image.data[static_cast<std::size_t>(entry - 1)],
                                       rxk::kDefaultTileFormat, 2, {});
        for (std::size_t i = 0; i < bytes.size() && 40 + i < contents.size(); ++i)
          contents[40 + i] ^= bytes[i];
        break;
      }
      case 3:
        name = ownName(bytes);
        break;
      case 4:
        name = nameOf(kind & 0x10 ? 0 : 4, ".bin");
        break;
      case 5: {
        name = nameOf(entry, ".bin");
        std::error_code ignored;
        fs::remove(folder / name, ignored);
        fs::create_symlink(ScratchDir::path() / "target", folder / name, ignored);
        names.push_back(name);
        continue;
      }
      default:
        name = nameOf(entry, ".bin");
        contents = image.data[static_cast<std::size_t>(entry - 1)];
        if (!bytes.empty()) contents[bytes[0] % contents.size()] ^= 0xFF;
        break;
    }
    if (name == rxk::kUnpackRecordName) name += "_";
    writeBytes(folder / name, contents);
    names.push_back(name);
    if (kind & 8) record.files[name] = record.digestOf(contents, hasher);
  }
  const std::span<const std::uint8_t> recordText = in.rest();
  if (flags & 1) {
    const std::string text = rxk::formatUnpackRecord(record);
    writeBytes(folder / std::string(rxk::kUnpackRecordName),
               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } else if (!recordText.empty()) {
    writeBytes(folder / std::string(rxk::kUnpackRecordName), recordText);
    // The parser on its own: a record read formats back to itself.
    try {
      const rxk::UnpackRecord parsed = rxk::parseUnpackRecord(
          std::string_view(reinterpret_cast<const char*>(recordText.data()), recordText.size()));
      RXK_FUZZ_CHECK(rxk::parseUnpackRecord(rxk::formatUnpackRecord(parsed)) == parsed);
    } catch (const rxk::DataError&) {
    }
  }

  for (const std::string& name : names)
    RXK_FUZZ_CHECK(rxk::parseEntryName(name).has_value() == looksLikeEntry(name));

  const rxk::PngEntrySheets sheets;
  expectingOnlyOurErrors([&] {
    const std::vector<rxk::EntryFiles> listed = rxk::listEntryFiles(folder.string(), 3);
    int last = 0;
    for (const rxk::EntryFiles& entry : listed) {
      RXK_FUZZ_CHECK(entry.number > last && entry.number <= 3);
      RXK_FUZZ_CHECK(entry.raw || entry.sheet);
      last = entry.number;
    }
  });
  for (const std::string& name : names)
    expectingOnlyOurErrors([&] {
      // A size of its own, the past of entry 1 and, with flag 4, a record's
      // word for a sheet without a tag.
      const rxk::SheetContext context{
          std::size_t{100}, std::span<const std::uint8_t>(image.data[0]), (flags & 8) != 0,
          flags & 4 ? "format=2bpp,bytes=100,palette=AAAAAAAA////" : std::string()};
      const rxk::SheetFileBytes read =
          rxk::readEntryFile((folder / name).string(), &sheets, context);
      RXK_FUZZ_CHECK(read.bytes.size() <= rxk::kMaxBlockInput);
    });

  expectingOnlyOurErrors([&] {
    rxk::RepackComparison comparison(folder.string(), image.image, 3, &sheets, hasher);
    rxk::ImageSurvey survey(image.image, [&](const rxk::PlacementEntry& entry,
                                             std::optional<std::span<const std::uint8_t>> now) {
      comparison.visit(entry.number, now);
    });
    int last = 0;
    for (const rxk::EntryEdit& edit : comparison.edits()) {
      RXK_FUZZ_CHECK(edit.entry > last && edit.entry <= 3);
      RXK_FUZZ_CHECK(edit.data.size() <= rxk::kMaxBlockInput);
      RXK_FUZZ_CHECK(edit.data != image.data[static_cast<std::size_t>(edit.entry - 1)]);
      last = edit.entry;
    }
    if (flags & 1) RXK_FUZZ_CHECK(comparison.imageChangedSinceRecord() == ((flags & 2) != 0));
  });
  return 0;
}
