// Load ROM and Unpack on small ROM images, through the real files of a
// temporary folder.
//
// Input: a flags byte, a 16-bit selector for each of up to 7 table slots
// (with flag 0x40, a count byte first, for up to the whole table), then the
// block data. The image is a zero-filled template holding the
// pointer table; the selectors choose each slot's pointer (into the block
// data, or one of the values that matter: skipped, below the bank base, far
// past the end, at the end) and the block data follows the table, or lies
// across the point where the image's first read window ends. One flag cuts
// the image inside the table; another puts the file's 512 bytes of copier
// header in front of it, which the reading goes through.
//
// Checked: reading the table keeps exactly the entries of the slots that name
// a block, up to the first slot the image cuts; Unpack writes, for each entry
// in order, a file holding exactly what the decoder gives for that block from
// the image in memory, until the first read that fails, reports each file and
// then the failure in order, and leaves nothing else in the folder; the
// window's ImageEntries of the same image holds the same table and, entry by
// entry, the bytes of Unpack's files and the failure it stopped at.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract/codec/block_decoder.h"
#include "extract/common/io_error.h"
#include "extract/entries/entry_view.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "extract/rom/table_slot.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using rxk::fuzz::InputReader;
using rxk::fuzz::ScratchDir;

std::uint32_t pointerFor(std::uint16_t selector, std::int64_t dataStart, std::size_t dataSize) {
  const auto at = [](std::int64_t offset) {
    return static_cast<std::uint32_t>(offset + rxk::kBankBase);
  };
  switch (selector) {
    case 0xFFF0:
      return 0x000000;  // skipped
    case 0xFFF1:
      return 0xEACBBC;  // skipped
    case 0xFFF2:
      return 0xE9E5B8;  // skipped
    case 0xFFF3:
      return rxk::kBankBase - 1;  // offset -1
    case 0xFFF4:
      return 0xFFFFFF;  // the largest offset
    case 0xFFF5:
      return at(rxk::kTableStart);  // the table itself as a block
    case 0xFFF6:
      return at(dataStart + static_cast<std::int64_t>(dataSize));  // at the end
    default:
      return at(dataStart + selector);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 17)) return 0;  // a largest block and a whole table; every run writes them
  InputReader in(data, size);
  const std::uint8_t flags = in.byte();
  // Bit 6: a slot count byte follows, up to the whole table.
  const int slotCount = (flags & 0x40) != 0 ? std::min(rxk::kSlotCount, 8 + in.byte()) : flags & 7;
  const bool acrossWindow = (flags & 0x08) != 0;
  const bool cutInTable = (flags & 0x10) != 0;
  const std::uint8_t fourth = (flags & 0x20) != 0 ? 0xA5 : 0x00;
  const bool copierHeader = (flags & 0x80) != 0;
  std::vector<std::uint16_t> selectors;
  for (int i = 0; i < slotCount; ++i) selectors.push_back(in.u16());
  const std::span<const std::uint8_t> blockData = in.rest();

  const std::int64_t dataStart =
      acrossWindow
          ? rxk::kTableStart + static_cast<std::int64_t>(rxk::RomImage::kReadCacheSize) - 64
          : rxk::kTableEnd;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(dataStart), 0);
  image.insert(image.end(), blockData.begin(), blockData.end());
  // Spread the chosen slots over the table: first, last and some between.
  for (int i = 0; i < slotCount; ++i) {
    const int slot = i == slotCount - 1 ? rxk::kSlotCount - 1 : slotCount > 7 ? i : i * 37;
    const std::uint32_t pointer =
        pointerFor(selectors[static_cast<std::size_t>(i)], dataStart, blockData.size());
    rxk::writeTableSlot(image, slot, pointer, fourth);
  }
  if (cutInTable) {
    const auto tableBytes = static_cast<std::size_t>(rxk::kTableEnd - rxk::kTableStart);
    image.resize(static_cast<std::size_t>(rxk::kTableStart) + blockData.size() % tableBytes);
  }

  // What Load ROM must keep: the slots in order, up to the first one cut.
  std::vector<std::int32_t> expectedEntries;
  bool expectLoadFailure = false;
  for (std::int64_t slot = rxk::kTableStart; slot < rxk::kTableEnd; slot += rxk::kSlotSize) {
    if (slot + 3 > static_cast<std::int64_t>(image.size())) {
      expectLoadFailure = true;
      break;
    }
    const auto at = static_cast<std::size_t>(slot);
    const std::uint32_t pointer =
        image[at] | (std::uint32_t{image[at + 1]} << 8) | (std::uint32_t{image[at + 2]} << 16);
    if (!rxk::isSkippedPointer(pointer))
      expectedEntries.push_back(static_cast<std::int32_t>(std::int64_t{pointer} - rxk::kBankBase));
  }

  ScratchDir::clear();
  const fs::path romPath = ScratchDir::path() / "rom.bin";
  const fs::path outDir = ScratchDir::path() / "GFX";
  // A copier header of bytes that would read as pointers and blocks, were
  // the reading to stray into it.
  std::vector<std::uint8_t> file(copierHeader ? 512 : 0, 0x41);
  file.insert(file.end(), image.begin(), image.end());
  rxk::test::writeFile(romPath, file);
  const rxk::ImageFile rom(romPath.string(), copierHeader ? rxk::kCopierHeaderSize : 0);

  rxk::FileServices& files = rxk::systemFileServices();
  const rxk::PointerTable table = rxk::readPointerTable(files, rom);
  RXK_FUZZ_CHECK(table.failure.has_value() == expectLoadFailure);
  RXK_FUZZ_CHECK(!table.failure || table.failure->code() == rxk::kReadBeyondEnd);
  const std::vector<std::int32_t> entries = table.blockOffsets();
  RXK_FUZZ_CHECK(
      std::equal(entries.begin(), entries.end(), expectedEntries.begin(), expectedEntries.end()));

  // What Unpack must write: each block decoded from the image in memory, in
  // order, one buffer for all, until the first failure.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expectedFiles;
  std::optional<int> expectedError;
  {
    rxk::RomImage memory{std::span<const std::uint8_t>(image)};
    const auto buffer = std::make_unique<rxk::DecodeBuffer>();
    for (std::size_t k = 1; k <= entries.size(); ++k) {
      try {
        const rxk::DecodedBlock block = rxk::decodeBlock(memory, entries[k - 1], *buffer);
        expectedFiles.emplace_back(
            rxk::outputFileName(k, entries[k - 1]),
            std::vector<std::uint8_t>(buffer->begin(), buffer->begin() + block.size));
      } catch (const rxk::IoError& error) {
        expectedError = error.code();
        break;
      }
    }
  }

  // The events: each written file in order, then the failure, if any.
  std::vector<std::string> written;
  std::size_t failures = 0;
  const auto listen = [&](const rxk::UnpackEvent& event) {
    RXK_FUZZ_CHECK(failures == 0);
    RXK_FUZZ_CHECK(event.count == entries.size());
    RXK_FUZZ_CHECK(event.number == written.size() + 1);
    RXK_FUZZ_CHECK(event.blockOffset == entries[event.number - 1]);
    RXK_FUZZ_CHECK(event.path ==
                   outDir.string() + "/" + rxk::outputFileName(event.number, event.blockOffset));
    if (event.kind == rxk::UnpackEvent::Kind::kFileWritten) {
      RXK_FUZZ_CHECK(event.number <= expectedFiles.size());
      RXK_FUZZ_CHECK(event.size == expectedFiles[event.number - 1].second.size());
      written.push_back(event.path);
    } else {
      RXK_FUZZ_CHECK(event.error && expectedError && event.error->code() == *expectedError);
      ++failures;
    }
  };
  try {
    rxk::unpack(files, rom, outDir.string(), entries, listen);
    RXK_FUZZ_CHECK(!expectedError);
  } catch (const rxk::IoError& error) {
    RXK_FUZZ_CHECK(expectedError && error.code() == *expectedError);
    RXK_FUZZ_CHECK(error.file() == romPath.string());
  }
  RXK_FUZZ_CHECK(written.size() == expectedFiles.size());
  RXK_FUZZ_CHECK(failures == (expectedError ? 1u : 0u));
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(outDir)) found.insert(entry.path().filename());
  std::set<std::string> wanted;
  for (const auto& [name, bytes] : expectedFiles) {
    wanted.insert(name);
    RXK_FUZZ_CHECK(rxk::test::readFile(outDir / name) == bytes);
  }
  RXK_FUZZ_CHECK(found == wanted);  // no temporary file, nothing else

  rxk::RomImage memory{std::span<const std::uint8_t>(image)};
  const rxk::ImageEntries views(memory);
  RXK_FUZZ_CHECK(views.entries() == table.entries);
  RXK_FUZZ_CHECK(views.tableFailure().has_value() == table.failure.has_value());
  for (std::size_t i = 0; i < expectedFiles.size(); ++i) {
    const rxk::EntryView view = views.view(i);
    RXK_FUZZ_CHECK(!view.failure && std::ranges::equal(view.bytes, expectedFiles[i].second));
  }
  if (expectedError) {
    const rxk::EntryView view = views.view(expectedFiles.size());
    RXK_FUZZ_CHECK(view.failure && view.failure->code() == *expectedError && view.bytes.empty());
  }
  return 0;
}
