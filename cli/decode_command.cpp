// rxk-cli decode: one block, at a file offset or by its entry in the table.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "extract/codec/block_decoder.h"
#include "extract/entries/entry_decoding.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"

namespace rxk::cli {
namespace {

// Filled in by CLI11 while parsing and read by runDecode afterwards; empty strings and entry 0
// stand for what was not given.
struct DecodeOptions {
  std::string rom;
  // Kept as text because parseOffset reads the notations, "$7B" as 123 for instance; empty means
  // offset 0.
  std::string offset;
  std::string output;
  int entry = 0;  // 0: none given
  CopierHeaderMode copierHeader = CopierHeaderMode::kAuto;
};

// Table entry `number` of the image, as far as the table could be read.
TableEntry findEntry(const PointerTable& table, const std::string& rom, int number) {
  // Searched before the table's failure is looked at, so an entry read ahead of the failure can
  // still be decoded.
  for (const TableEntry& entry : table.entries)
    if (entry.number == number) return entry;
  if (table.failure) throw *table.failure;  // the table ends before the entry
  const std::size_t entries = table.entries.size();
  throw IoError::output(kFileNotFound, rom,
                        "no entry " + std::to_string(number) + ": the table has " +
                            std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
}

// Entry `entry`'s bytes exactly as Unpack writes them: the entries before it
// are decoded first, through the same buffer, since a block may copy from
// what they left there. Throws the entry's own decoding failure.
DecodedEntry decodeTableEntry(RomImage& rom, const ImageFile& romPath, const TableEntry& entry,
                              std::span<const std::int32_t> offsets, DecodeBuffer& buffer) {
  // Entry numbers start at 1 and indexes at 0: for entry 7, first(7) covers indexes 0 to 6, and
  // the block with index 6 is kept. `offsets` must hold at least that many elements. The callback
  // returns true even for a failed earlier block, so only the wanted entry's failure is thrown.
  DecodedEntry result;
  decodeEntries(rom, offsets.first(static_cast<std::size_t>(entry.number)), buffer,
                [&](const DecodedEntry& decoded) {
                  if (decoded.index + 1 == static_cast<std::size_t>(entry.number)) result = decoded;
                  return true;
                });
  if (result.failure) throw entryError(*result.failure, romPath, entry);
  return result;
}

int runDecode(Session& session, const DecodeOptions& options) {
  // The cheap refusals come first, so a terminal or a folder is reported before the image is read.
  checkResultTarget(session, options.output);
  requireFile(options.rom);
  std::int64_t offset = 0;
  // The offset is parsed before the image is located, so a malformed one ends as a usage error
  // with exit status 2, not as a failure of the file.
  if (options.entry == 0 && !options.offset.empty()) {
    const std::optional<std::int64_t> parsed = parseOffset(options.offset);
    if (!parsed)
      throw UsageError("decode: '" + options.offset +
                       "' is not an offset (decimal, 0x or $ hexadecimal)");
    offset = *parsed;
  }
  const ImageFile image = locateCommandImage(options.rom, options.copierHeader);
  std::optional<TableEntry> entry;
  std::vector<std::int32_t> offsets;
  // `offsets` stays in the outer scope because decodeTableEntry only gets a span over it. `offset`
  // is set as well, for the -v line, which names the block's place in both cases.
  if (options.entry > 0) {
    const PointerTable table = readPointerTable(systemFileServices(), image);
    entry = findEntry(table, options.rom, options.entry);
    offsets = table.blockOffsets();
    offset = entry->blockOffset;
  }
  RomImage rom(systemFileServices(), image);
  const auto buffer = std::make_unique<DecodeBuffer>();
  DecodedEntry block;
  if (entry) {
    block = decodeTableEntry(rom, image, *entry, offsets, *buffer);
  } else {
    // One block alone, into a fresh buffer.
    block = decodeEntry(rom, offset, *buffer);
    if (block.failure) throw *block.failure;
  }
  // Written before the notes below, so a failed write throws and no line describes a result that
  // was not delivered.
  writeResult(session, options.output, block.bytes);
  // The note goes to the error stream when the bytes went to standard output, so it cannot mix
  // with them. Without a copier header it is empty and nothing shows.
  if (!session.quiet)
    session.details(isStandardOutput(options.output))
        << copierHeaderNote(options.rom, image.base, options.copierHeader) << std::flush;
  if (session.verbose) {
    session.details(isStandardOutput(options.output))
        << options.rom << ": " << block.bytes.size() << " bytes from the block of "
        << block.packedLength << " bytes at $" << formatOffsetHex(static_cast<std::int32_t>(offset))
        << std::endl;
  }
  return kExitOk;
}

}  // namespace

void addDecodeCommand(CommandLine& cli) {
  // This function returns before parsing begins, while CLI11 keeps references to the fields. The
  // copy of the pointer in the lambda, stored with the command, keeps them alive through parsing
  // and the run.
  const auto options = std::make_shared<DecodeOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "decode", "decode one block, at a file offset or by its entry number",
      "Decodes the block at OFFSET of the file, or the block of table entry K, and writes its "
      "bytes. A block at OFFSET is decoded alone, into a fresh buffer; entry K is decoded after "
      "the entries before it, as unpack decodes them (a block may copy from what they left), so "
      "its bytes are exactly those of unpack's file for it. Without an offset or an entry it "
      "decodes from offset 0: a file holding one block, as pack writes it.",
      {"rxk-cli decode game.rom --entry 7 -o seven.bin",
       "rxk-cli decode game.rom '$E41000' | xxd | head", "rxk-cli decode block.blk -o block.bin"},
      [&session, options] { return runDecode(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image, or a file holding one block")
      ->required();
  // The default is only shown in the help; the field stays empty and runDecode starts from its own
  // 0.
  CLI::Option* offset =
      command->add_option("OFFSET", options->offset, "the block's file offset: 123, 0x7B or $7B")
          ->default_str("0");
  // The range starts at 1, so a typed 0 is refused and 0 can safely mean "none given" in
  // runDecode. Giving both an entry and an offset fails in parsing, so runDecode never has to
  // choose between them.
  command->add_option("-e,--entry", options->entry, "the block of table entry K (from 1)")
      ->type_name("K")
      ->check(CLI::Range(1, kSlotCount).description(""))
      ->excludes(offset);
  // Here too the default is help text: the field stays empty, which writeResult takes as standard
  // output but refuses on a terminal, unlike "-".
  command
      ->add_option("-o,--output", options->output,
                   "the file to write; '-' for standard output even on a terminal")
      ->type_name("FILE")
      ->default_str("standard output");
  addCopierHeaderOption(command, options->copierHeader);
}

}  // namespace rxk::cli
