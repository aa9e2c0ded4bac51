// What every rxk-cli command shares: the session (streams, -q, -v, whether
// they lead to a terminal), the form of its messages, writing a result, the
// progress line, and how a command joins the command line.
//
// Adding a command, say `image`:
//   1. cli/image_command.cpp defines `void addImageCommand(CommandLine& cli)`:
//      it calls cli.addCommand("image", summary, description, examples, run)
//      and adds its options to the CLI::App that returns (-q, -v and --help
//      are there already). `run` holds the command's work; it returns an exit
//      status and may throw IoError (reported as "rxk-cli: FILE: TEXT", exit
//      1) or UsageError (exit 2). Options with a default say so with
//      ->default_str(...), and `rxk-cli image --help` shows it.
//   2. Declare addImageCommand below, beside the others, and add it to
//      kCommands in cli/cli_commands.cpp (the order there is the order of
//      `rxk-cli --help`), and the file to cli/CMakeLists.txt.
//   3. Give its options to the completion script, cli/rxk-cli.bash; a test
//      fails while an option of `--help` is missing there.
// Helpers for the work: requireFile for every input file, writeResult for a
// binary result (-o FILE, -o -, a device or pipe, never a terminal; with
// checkResultTarget first, so that a terminal is refused before the work),
// Progress for a run over many files, session.details() for -v lines.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_terminals.h"
#include "extract/common/io_error.h"
#include "extract/edit/block_placement.h"
#include "extract/entries/entry_files.h"
#include "extract/find/block_scan.h"
#include "extract/project/project.h"
#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"

namespace rxk::cli {

inline constexpr const char* kProgram = "rxk-cli";

// The streams a command talks through and the common options.
struct Session {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Terminals terminals;
  bool quiet = false;    // -q: nothing but the result asked for and errors
  bool verbose = false;  // -v: a line of details per file
  // The folders already cleared of stale temporary files this run.
  std::set<std::string> sweptFolders;

  // Where -v lines go: beside the command's text output, or to the error
  // stream when standard output carries binary data.
  std::ostream& details(bool binaryOnOut) { return binaryOnOut ? err : out; }
  // Whether a run over many files draws its progress line: only on a
  // terminal, and not when its log lines already go to one.
  bool showsProgress() const { return terminals.err && !terminals.out && !quiet; }
};

// A command line that names no valid run: exit 2, the message and a line
// pointing to the command's help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "rxk-cli: FILE: TEXT", one line, and gives the exit status of a
// failure.
int reportFailure(Session& session, const std::string& file, const std::string& text);
inline int reportFailure(Session& session, const IoError& error) {
  return reportFailure(session, error.file(), error.text());
}

// A failure of entry `entry`'s block, as the message names it:
// "entry 7 (pointer $E41000): Read beyond end of file", about the image.
IoError entryError(const IoError& error, const ImageFile& rom, const TableEntry& entry);
// A failure reading the pointer table of the image `rom`, with what may
// help: where the table lies when the image ends before it, and the hint of
// imageSizeHint().
IoError tableError(const IoError& error, const ImageFile& rom);
// "; the image is 512 bytes more than a multiple of 32 KiB: it may carry a
// 512-byte copier header (--copier-header auto reads through it)" for an
// image of such a size read as it is, else nothing.
std::string imageSizeHint(const ImageFile& rom);

// --copier-header MODE, as every command that reads an image takes it
// (default auto), into `mode`.
void addCopierHeaderOption(CLI::App* command, CopierHeaderMode& mode);
// The image of the file at `path` as `mode` decides (locateImage).
ImageFile locateCommandImage(const std::string& path, CopierHeaderMode mode);
// The line that says the image of `path` is read through a copier header of
// `header` bytes, with the way to read it as the window does; empty for 0.
std::string copierHeaderNote(const std::string& path, std::int64_t header, CopierHeaderMode mode);

// "$E41000": a pointer as the messages show it.
std::string formatPointer(std::uint32_t pointer);

// Parses a file offset: decimal, "0x" hexadecimal or "$" hexadecimal, with
// an optional minus sign.
std::optional<std::int64_t> parseOffset(std::string_view text);

// Throws "FILE: is a folder" when `path` is a folder, so that an input file
// that is one says so instead of the system's generic refusal.
void requireFile(const std::string& path);

// Removes, once a run, the temporary files that a run killed while writing
// left in `folder` (or, with `ofFile`, in the folder of the file `folder`),
// each said with -v.
void removeStaleTemporaries(Session& session, const std::string& folder, bool ofFile = false);

// Writes a command's binary result. `output` is -o's value: empty for
// standard output, refused on a terminal (binary data would garble it); "-"
// for standard output whatever it is; an existing device or pipe (/dev/null,
// /dev/stdout, NUL) is written as it is; any other name is replaced as a
// whole file (written under a temporary name, then renamed), its missing
// parent folders made first. Throws IoError naming the file.
// `options` go to the file's replacement (a read-only one replaced with --force).
void writeResult(Session& session, const std::string& output, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options = {});

// Throws writeResult's refusal of a terminal at once, before any work.
void checkResultTarget(const Session& session, const std::string& output);

// Whether writeResult sends `output` to standard output.
inline bool isStandardOutput(const std::string& output) {
  return output.empty() || output == "-";
}

// The whole of a file, or of standard input for "-", when it is at most
// `limit` bytes; nothing for a longer one, of which no more than `limit` + 1
// bytes are read (so /dev/zero or an endless pipe ends, in bounded memory).
std::optional<std::vector<std::uint8_t>> readInput(Session& session, const std::string& path,
                                                   std::size_t limit);

// One line on the error stream, rewritten as a run goes ("rxk-cli: game.rom:
// 12/212"), at most every tenth of a second, and wiped at the end. Draws
// nothing unless session.showsProgress().
class Progress {
 public:
  Progress(Session& session, std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(std::size_t done, std::size_t total);
  // Wipes the line; the destructor does it too.
  void finish();

 private:
  Session& session_;
  std::string what_;
  bool enabled_;
  std::size_t drawnWidth_ = 0;
  std::int64_t lastDrawn_ = 0;  // steady clock, in milliseconds
};

// The command line being built: every command adds itself here.
class CommandLine {
 public:
  CommandLine(CLI::App& app, Session& session) : app_(app), session_(session) {}

  // Adds command `name`: `summary` is its line in `rxk-cli --help`,
  // `description` opens its own help and `examples` end it (the first also
  // ends `rxk-cli --help`). `run` does the work once the command line has
  // been read. Returns the command, for its options.
  CLI::App* addCommand(const std::string& name, const std::string& summary,
                       const std::string& description, const std::vector<std::string>& examples,
                       std::function<int()> run);

  struct Command {
    std::string name;
    std::string summary;
    std::vector<std::string> examples;
    std::function<int()> run;
  };
  const std::vector<Command>& commands() const { return commands_; }
  // Command `name`; null for an unknown name.
  const Command* find(const std::string& name) const;

  Session& session() { return session_; }

 private:
  CLI::App& app_;
  Session& session_;
  std::vector<Command> commands_;
};

// The commands; each is defined in a file of its own (NAME_command.cpp).
void addUnpackCommand(CommandLine& cli);
void addListCommand(CommandLine& cli);
void addDecodeCommand(CommandLine& cli);
void addPackCommand(CommandLine& cli);
void addInsertCommand(CommandLine& cli);
void addRepackCommand(CommandLine& cli);
void addImageCommand(CommandLine& cli);
void addTilesCommand(CommandLine& cli);
void addScanCommand(CommandLine& cli);
void addFreeCommand(CommandLine& cli);
void addProjectCommand(CommandLine& cli);

// The whole of the image at `path` for the finders (scan, free, --free
// auto); throws IoError naming it, kImageTooLarge past kMaxRewrittenImage.
std::vector<std::uint8_t> readImageToSearch(const std::string& path);
// The ranges --free auto takes in `image` (read from `path`): the runs of
// 0xFF that `free` lists.
std::vector<ByteRange> autoFreeRanges(std::span<const std::uint8_t> image, const std::string& path);
// "0x02D916-0x030000, 0x030F86-0x040000": ranges as free and --free auto
// print them (what --free takes).
std::string rangesText(std::span<const ByteRange> ranges);

// The sheets of an unpacked folder (unpack --png, insert, repack): written
// in `format` (empty: 4bpp), `tilesPerRow` a row, in the colours of the
// palette file `palette` (empty: the grey ramp); a truecolour sheet is read
// back through `palette`, or without it through the colours the sheet
// records.
std::unique_ptr<EntrySheetCodec> makeEntrySheets(const std::string& format, unsigned tilesPerRow,
                                                 const std::string& palette);
// A project that list and unpack --png apply to the image at `rom`: the
// file `option` names (missing: IoError naming it), else ROM.rxkproj
// beside it (missing: nothing); with the image's bytes, read to check that
// the project was made for it (DataError kProjectForAnotherImage naming
// the project otherwise).
struct OpenProject {
  Project project;
  std::string path;
  std::vector<std::uint8_t> image;
};
std::optional<OpenProject> openProject(const std::string& rom, const std::string& option);
// The sheets of unpack --png with a project: each entry with a view in its
// own format, tiles a row and colours, the others through `fallback`.
std::unique_ptr<EntrySheetCodec> makeProjectSheets(std::unique_ptr<EntrySheetCodec> fallback,
                                                   const OpenProject& open, const std::string& rom);
// Checks a --format value: one of the tile formats' names.
CLI::Validator tileFormatValidator();
// The --palette option of a command that reads or writes sheets.
void addPaletteOption(CLI::App* command, std::string& palette, const char* what,
                      const char* fallback = "a grey ramp");

// The help texts (cli_help.cpp): the short overview for `rxk-cli --help` and
// each command's own, with its options and their defaults.
// `commands` must outlive the formatter.
std::shared_ptr<CLI::FormatterBase> makeHelpFormatter(const CommandLine& commands);

// Writing into an existing device or pipe (output_target_posix.cpp,
// output_target_win32.cpp): whether `path` is one, to be written as it is
// rather than replaced by a new file, and the write itself.
bool isStreamTarget(const std::string& path);
void writeStreamTarget(const std::string& path, std::span<const std::uint8_t> bytes);
// Refuses, before any folder is made for it, a file name that the system
// gives a device in every folder (COM1.rom on Windows; none on POSIX
// systems), as FileServices::writeFile would.
void refuseDeviceName(const std::string& path);

}  // namespace rxk::cli
