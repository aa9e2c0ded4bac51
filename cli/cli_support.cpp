/*
 * Holds what a command needs on both sides of its work: finding the image and reading input, then
 * sending the bytes out or turning a failure into a message. Failures travel as thrown IoError
 * values, enriched on the way by entryError or tableError, and reportFailure makes the printed
 * line and exit status of one. The Session passed around is the shared state: addCommand ties its
 * quiet and verbose flags to the options, and sweptFolders remembers cleared folders from one
 * write to the next. CommandLine keeps each command's work until the arguments have been parsed
 * and find looks it up.
 */
#include "cli/cli_support.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>
#include <utility>

#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"
#include "extract/tiles/palette.h"

namespace rxk::cli {

namespace fs = std::filesystem;

// Quiet mode is not consulted, so a failure is printed under -q too.
int reportFailure(Session& session, const std::string& file, const std::string& text) {
  // The file always, even an empty name: the message says what was given.
  session.err << kProgram << ": " << file << ": " << text << "\n" << std::flush;
  return kExitFailure;
}

std::string formatPointer(std::uint32_t pointer) {
  return formatDollarHex(pointer);
}

// The error code is carried over unchanged and only the text grows; the file named becomes the
// image's path, whatever `error` named.
IoError entryError(const IoError& error, const ImageFile& rom, const TableEntry& entry) {
  return IoError::output(error.code(), rom.path,
                         "entry " + std::to_string(entry.number) + " (pointer " +
                             formatPointer(entry.pointer) + "): " + error.text() +
                             imageSizeHint(rom));
}

namespace {

// Uses the overload that reports through `ec`: this runs while another failure is being described,
// and an exception here would replace that failure.
std::optional<std::uintmax_t> imageSize(const std::string& romPath) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(utf8Path(romPath), ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

// A nonzero base means a header is already being skipped, so the hint would be pointless. With
// base 0, a file of 524,800 bytes (16 times 32 KiB, plus 512) gets it. An unknown size gives no
// hint.
std::string imageSizeHint(const ImageFile& rom) {
  const std::optional<std::uintmax_t> size = imageSize(rom.path);
  if (rom.base != 0 || !size || !hasCopierHeaderSize(*size)) return {};
  return "; the image is 512 bytes more than a multiple of 32 KiB: it may carry a 512-byte "
         "copier header (--copier-header auto reads through it)";
}

IoError tableError(const IoError& error, const ImageFile& rom) {
  // The size is unsigned, so the subtraction below is capped at the size itself: a 300-byte file
  // with base 512 counts as 0 bytes, where a plain subtraction would wrap to a huge number and
  // suppress the note about the table.
  std::optional<std::uintmax_t> size = imageSize(rom.path);
  // The image's own size, after a copier header.
  if (size) *size -= std::min(*size, static_cast<std::uintmax_t>(rom.base));
  std::string text = error.text();
  if (size && *size < static_cast<std::uintmax_t>(kTableEnd))
    text += " (the pointer table at 0x" + formatOffsetHex(static_cast<std::int32_t>(kTableStart)) +
            " lies past the end of the image, " + std::to_string(*size) + " bytes" +
            (rom.base != 0 ? " after its copier header" : "") + ")";
  return IoError::output(error.code(), rom.path, text + imageSizeHint(rom));
}

// `mode` is captured by reference and written during parsing, so it must outlive the parse. It
// keeps its value when the option is absent, as default_str only feeds the help. The callback may
// dereference the parsed mode because CLI11 runs the validator first.
void addCopierHeaderOption(CLI::App* command, CopierHeaderMode& mode) {
  command
      ->add_option_function<std::string>(
          "--copier-header",
          [&mode](const std::string& text) { mode = *parseCopierHeaderMode(text); },
          "read ROM through a 512-byte copier header: auto (when the file is 512 bytes over a "
          "multiple of 32 KiB), yes or no (the file as it is, as the window rxk reads it)")
      ->type_name("MODE")
      ->default_str("auto")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // For CLI11 an empty string means the value is accepted; any other text is the error.
            if (parseCopierHeaderMode(text)) return {};
            return "'" + text + "' is not auto, yes or no";
          },
          ""));
}

ImageFile locateCommandImage(const std::string& path, CopierHeaderMode mode) {
  requireFile(path);
  return locateImage(systemFileServices(), path, mode);
}

// The text brings its own newline and is empty without a header, so a caller can stream it
// unconditionally.
std::string copierHeaderNote(const std::string& path, std::int64_t header, CopierHeaderMode mode) {
  if (header == 0) return {};
  return path + ": read through its " + std::to_string(header) + "-byte copier header (" +
         (mode == CopierHeaderMode::kYes ? std::string("--copier-header yes")
                                         : "the file is 512 bytes over a multiple of 32 KiB") +
         "), every offset counted from its end; --copier-header no reads the file as it is, "
         "as the window rxk does\n";
}

// The sign is taken off first, so it works with each notation: "-0x10" is read as 16 and returned
// as -16.
std::optional<std::int64_t> parseOffset(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::optional<std::int64_t> magnitude = parseFileOffset(text);
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

// An empty or missing path passes: is_directory then gives false and the error is left to whatever
// opens the file.
void requireFile(const std::string& path) {
  std::error_code ec;
  if (!path.empty() && fs::is_directory(utf8Path(path), ec))
    throw IoError::output(kFileAccessDenied, path, "is a folder");
}

namespace {

// Makes the folders missing above `file`, outermost first.
void createParentFolders(FileServices& files, const std::string& file) {
  // Collected from the innermost folder up, then made in reverse, since a folder needs its parent:
  // for "x/y/z.bin" with neither there, the list is "x/y", "x" and "x" is made first. A relative
  // path ends the walk with an empty parent.
  std::vector<fs::path> missing;
  for (fs::path folder = utf8Path(file).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as present even when its target is
    // gone, and no folder is made over it.
    if (fs::exists(fs::symlink_status(folder, ec))) break;
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;  // a root that is not there
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    files.createDirectory(utf8String(*it));
}

void writeStandardOutput(Session& session, std::span<const std::uint8_t> bytes) {
  session.out.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
  // Flushed before the test, since a write can sit in the buffer and fail only when it is passed
  // on; otherwise lost output could look like success.
  session.out.flush();
  if (!session.out) throw IoError::output(kFileAccessDenied, "standard output", "write error");
}

}  // namespace

void removeStaleTemporaries(Session& session, const std::string& folder, bool ofFile) {
  std::string where = ofFile ? fs::path(folder).parent_path().string() : folder;
  // A bare name such as "out.bin" has no parent path; its folder is the current one.
  if (where.empty()) where = ".";
  // insert reports false for a folder already in the set, which ends the repeat call. Folders
  // compare as text, so "out" and "./out" are two.
  if (!session.sweptFolders.insert(where).second) return;
  for (const std::string& removed : systemFileServices().removeStaleTemporaries(where))
    if (session.verbose)
      session.err << kProgram << ": " << removed
                  << ": removed, a temporary file of a run that ended while writing\n";
}

// Changes nothing, so a command can call it early and writeResult can repeat it.
void checkResultTarget(const Session& session, const std::string& output) {
  if (output.empty() && session.terminals.out)
    throw IoError::output(kFileAccessDenied, "standard output",
                          "is a terminal; write the binary data to a file (-o FILE) or a pipe, "
                          "or use -o - to write it here anyway");
}

void writeResult(Session& session, const std::string& output, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) {
  checkResultTarget(session, output);
  if (output.empty()) {
    writeStandardOutput(session, bytes);
    return;
  }
  if (output == "-") {
    writeStandardOutput(session, bytes);
    return;
  }
  if (isStreamTarget(output)) {
    writeStreamTarget(output, bytes);
    return;
  }
  // Both refusals come before the folders are made, so a refused name leaves none behind. The
  // sweep needs the folder to exist and runs before this write has a temporary file of its own.
  requireFile(output);
  refuseDeviceName(output);
  FileServices& files = systemFileServices();
  createParentFolders(files, output);
  removeStaleTemporaries(session, output, true);
  files.writeFile(output, bytes, options);
}

std::optional<std::vector<std::uint8_t>> readInput(Session& session, const std::string& path,
                                                   std::size_t limit) {
  if (path != "-") {
    requireFile(path);
    return readFileUpTo(systemFileServices(), path, limit);
  }
  std::istream& in = session.in;
  // A pipe has no size to know: read as it comes.
  std::optional<std::vector<std::uint8_t>> bytes = readUpTo(
      [&in](std::uint64_t, std::uint8_t* dst, std::size_t count) {
        // A short read at the end of input sets the stream's fail state but still delivers its
        // bytes through gcount; the next call stops here and returns 0.
        if (!in) return std::size_t{0};
        in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(in.gcount());
      },
      limit, std::nullopt);
  // Only bad() counts as an error, because reaching the end normally sets the fail bit as well.
  if (in.bad()) throw IoError::output(kReadBeyondEnd, "standard input", "read error");
  return bytes;
}

namespace {

// The steady clock never runs backwards, so a change of the system time cannot upset the drawing
// interval.
std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Progress::Progress(Session& session, std::string what)
    : session_(session), what_(std::move(what)), enabled_(session.showsProgress()) {}

Progress::~Progress() {
  finish();
}

void Progress::update(std::size_t done, std::size_t total) {
  if (!enabled_) return;
  const std::int64_t now = nowMilliseconds();
  // The first line and the final count are drawn regardless of time. After a draw at 1000 ms,
  // 5/212 at 1050 ms is skipped, but 212/212 would be drawn.
  if (drawnWidth_ > 0 && done < total && now - lastDrawn_ < 100) return;
  lastDrawn_ = now;
  const std::string line = std::string(kProgram) + ": " + what_ + ": " + std::to_string(done) +
                           "/" + std::to_string(total);
  session_.err << '\r' << line;
  if (line.size() < drawnWidth_) session_.err << std::string(drawnWidth_ - line.size(), ' ');
  session_.err << std::flush;
  // Keeps the widest line so far, so that finish() wipes everything drawn.
  drawnWidth_ = std::max(drawnWidth_, line.size());
}

void Progress::finish() {
  // Zero means nothing is on screen, which makes a second call, or one with drawing disabled,
  // print nothing.
  if (drawnWidth_ == 0) return;
  session_.err << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

CLI::App* CommandLine::addCommand(const std::string& name, const std::string& summary,
                                  const std::string& description,
                                  const std::vector<std::string>& examples,
                                  std::function<int()> run) {
  // The flags write to the same session fields as the ones runCli adds to the main program, so -q
  // and -v work before or after the command's name.
  CLI::App* command = app_.add_subcommand(name, description);
  command->allow_extras();  // reported by runCli, naming what was not expected
  command->add_flag("-q,--quiet", session_.quiet,
                    "print nothing but the result asked for and errors");
  command->add_flag("-v,--verbose", session_.verbose, "print a line of details per file");
  commands_.push_back({name, summary, examples, std::move(run)});
  return command;
}

// The pointer is into a vector and holds only until another command is added.
const CommandLine::Command* CommandLine::find(const std::string& name) const {
  for (const Command& command : commands_)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace rxk::cli
