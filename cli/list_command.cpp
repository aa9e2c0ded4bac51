// rxk-cli list: the pointer table's entries with their blocks' sizes, as a
// table or as one JSON document.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_support.h"
#include "extract/codec/block_decoder.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/edit/block_placement.h"
#include "extract/entries/entry_decoding.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/rom/rom_image.h"

namespace rxk::cli {
namespace {

// Reads the pointer table of a ROM image, decodes the block behind each entry and prints the
// outcome as a text table or a JSON document. runList gathers one Row per decoded entry, keeping a
// block's failure in its row instead of stopping, and hands the rows to printTable or printJson.
// Failures are reported after the listing is flushed, and those reports set the exit status. The
// options are shared with the command's action, so parsing fills them before runList reads them.
struct ListOptions {
  std::string rom;
  std::string project;
  bool json = false;
  CopierHeaderMode copierHeader = CopierHeaderMode::kAuto;
};

// An entry and what became of its block.
struct Row {
  TableEntry entry;
  // Decoded size in bytes. This and packedLength mean something only while `error` is empty; both
  // printers test `error` first.
  std::size_t size = 0;
  std::int64_t packedLength = 0;
  std::optional<IoError> error;
};

// "Title font (drawn with the second row)": an item's name and its note.
std::string nameAndNote(const ProjectItem& item) {
  // With neither name nor note this returns an empty string, which printTable takes as nothing to
  // show.
  if (item.note.empty()) return item.name;
  if (item.name.empty()) return "(" + item.note + ")";
  return item.name + " (" + item.note + ")";
}

// With a project, each entry's name and note follow its sizes, and the
// candidates it names follow the table.
void printTable(std::ostream& out, const std::vector<Row>& rows, const Project* project) {
  out << "    #  slot    pointer  offset     size  packed" << (project ? "  name" : "") << "\n";
  for (const Row& row : rows) {
    const TableEntry& entry = row.entry;
    out << std::setw(5) << entry.number << "  "
        << hexDigits(static_cast<std::uint64_t>(entry.slotOffset)) << "  "
        << hexDigits(entry.pointer) << "   " << formatOffsetHex(entry.blockOffset) << "  ";
    if (!row.error)
      out << std::setw(6) << row.size << "  " << std::setw(6) << row.packedLength;
    else
      out << "error: " << row.error->text();
    // The pointer is null without a project and for an entry the project does not describe; both
    // leave the line ending after the sizes or the error.
    if (const ProjectItem* item = project ? project->entry(entry.number) : nullptr;
        item && !nameAndNote(*item).empty())
      out << "  " << nameAndNote(*item);
    out << "\n";
  }
  if (!project) return;
  bool first = true;
  // The heading waits for the first candidate with a name or note, so a project holding just bare
  // offsets, as `project --find` adds them, prints no empty section. The JSON document lists those
  // bare offsets too.
  for (const auto& [offset, item] : project->candidates()) {
    if (nameAndNote(item).empty()) continue;
    if (first) out << "candidates:\n";
    first = false;
    out << "  " << hexOffset(offset) << "  " << nameAndNote(item) << "\n";
  }
}

void printJson(std::ostream& out, const ImageFile& rom, const std::vector<Row>& rows,
               const OpenProject* project) {
  // The ordered variant writes keys in the order they are assigned, so moving an assignment below
  // changes the layout of the output.
  nlohmann::ordered_json document;
  document["path"] = rom.path;
  std::error_code ec;
  // This overload reports failure through `ec` instead of throwing; the size then becomes null in
  // the document and the entries are still listed.
  const std::uintmax_t size = std::filesystem::file_size(utf8Path(rom.path), ec);
  // Both operands are unsigned, so the header is capped at the file's size before subtracting:
  // 1049088 bytes with a header of 512 give 1048576, and a file of 100 bytes gives 0 instead of
  // wrapping round.
  const auto header = static_cast<std::uintmax_t>(rom.base);
  // A device has no size to tell; an image after a copier header is the
  // file less the header.
  document["size"] =
      ec ? nlohmann::ordered_json() : nlohmann::ordered_json(size - std::min(size, header));
  if (header != 0) document["copierHeader"] = header;
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const Row& row : rows) {
    nlohmann::ordered_json item;
    item["number"] = row.entry.number;
    item["slot"] = row.entry.slotOffset;
    item["pointer"] = row.entry.pointer;
    item["offset"] = row.entry.blockOffset;
    // A reader of the JSON can tell a failed entry by its `error` key, which stands in place of
    // `size` and `used`, never beside them.
    if (!row.error) {
      item["size"] = row.size;
      item["used"] = row.packedLength;
    } else {
      item["error"] = row.error->text();
    }
    if (const ProjectItem* named = project ? project->project.entry(row.entry.number) : nullptr) {
      if (!named->name.empty()) item["name"] = named->name;
      if (!named->note.empty()) item["note"] = named->note;
    }
    entries.push_back(std::move(item));
  }
  document["entries"] = std::move(entries);
  if (project) {
    document["project"] = project->path;
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    for (const auto& [offset, named] : project->project.candidates()) {
      nlohmann::ordered_json item;
      item["offset"] = offset;
      if (!named.name.empty()) item["name"] = named.name;
      if (!named.note.empty()) item["note"] = named.note;
      candidates.push_back(std::move(item));
    }
    document["candidates"] = std::move(candidates);
  }
  // A file name need not be UTF-8; bytes that are not show as U+FFFD.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// The project is opened before anything is printed, so one made for another image ends the command
// without a partial listing.
int runList(Session& session, const ListOptions& options) {
  const ImageFile image = locateCommandImage(options.rom, options.copierHeader);
  const std::optional<OpenProject> project = openProject(options.rom, options.project);
  const PointerTable table = readPointerTable(systemFileServices(), image);
  std::vector<Row> rows;
  // An empty table skips opening and decoding the image, yet still prints: the table shows its
  // heading and the JSON an empty `entries` array.
  if (!table.entries.empty()) {
    RomImage rom(systemFileServices(), image);
    const auto buffer = std::make_unique<DecodeBuffer>();
    // `decoded.index` counts from 0 in the order of the offsets passed in, so it finds the
    // matching table entry. The row takes the number of decoded bytes and not the bytes
    // themselves, and the callback returns true for a failed block as well.
    decodeEntries(rom, table.blockOffsets(), *buffer, [&](const DecodedEntry& decoded) {
      rows.push_back({table.entries[decoded.index], decoded.bytes.size(), decoded.packedLength,
                      decoded.failure});
      return true;
    });
  }
  if (options.json) {
    printJson(session.out, image, rows, project ? &*project : nullptr);
  } else {
    // The copier header note belongs to the text form alone; ahead of the JSON it would make the
    // output unparsable.
    if (!session.quiet)
      session.out << copierHeaderNote(options.rom, image.base, options.copierHeader);
    printTable(session.out, rows, project ? &project->project : nullptr);
  }
  // Flushing first puts the whole listing out before the failures are reported.
  session.out << std::flush;
  int status = kExitOk;
  for (const Row& row : rows) {
    if (row.error) status = reportFailure(session, entryError(*row.error, image, row.entry));
  }
  // A failure of the table itself is reported last, after the entries that could be read have been
  // listed with their own errors.
  if (table.failure) status = reportFailure(session, tableError(*table.failure, image));
  return status;
}

}  // namespace

// The option bindings refer to fields of `options`, and the action holds a shared pointer to it,
// so the fields outlive this function. The session is captured by reference and has to live until
// the command runs.
void addListCommand(CommandLine& cli) {
  const auto options = std::make_shared<ListOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "list", "show the pointer table's entries and their blocks' sizes",
      "Shows every entry of the image's pointer table: its number, the slot's offset, the "
      "pointer, the block's file offset, the decoded size and the bytes the block takes. An "
      "entry whose block fails to decode shows the reason in place of the sizes, and the exit "
      "status is then 1. With a project (ROM.rxkproj beside the image, or --project), each "
      "entry's name and note follow, then the candidates it names; a project made for another "
      "image is refused.",
      {"rxk-cli list game.rom", "rxk-cli list game.rom --json > entries.json"},
      [&session, options] { return runList(session, *options); });
  command->add_option("ROM", options->rom, "the ROM image")->required();
  // The default text is for the help alone: without the option the string stays empty, which
  // openProject reads as the path beside the image, where an absent project is no error.
  command->add_option("--project", options->project, "the project that names the entries")
      ->type_name("FILE")
      ->default_str("ROM.rxkproj, when there");
  command->add_flag("--json", options->json,
                    "one JSON document: path, size and entries (number, slot, pointer, offset, "
                    "size, used, or error in place of the last two; name and note from a "
                    "project; copierHeader when read through one), with a project its path and "
                    "candidates (offset, name, note)");
  addCopierHeaderOption(command, options->copierHeader);
}

}  // namespace rxk::cli
