/*
 * Turns a folder of entry files back into a list of edits for an image. File names are parsed to
 * entry numbers and grouped per entry in ascending order, while the folder's text record, if there
 * is one, is parsed into sizes, digests and sheet words. The comparison takes both when it is
 * built, then walks the groups with a cursor as its caller visits entries in increasing order. A
 * file counts as changed by its digest where the record names it, and otherwise by its bytes
 * against what the entry decodes to. Sheets pass through a codec supplied by the caller, and both
 * raw files and decoded sheets are held to the size a block can take.
 */
#include "extract/entries/entry_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "extract/codec/block_encoder.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/common/number_text.h"
#include "extract/common/utf8_path.h"
#include "extract/rom/file_services.h"

namespace rxk {
namespace {

namespace fs = std::filesystem;

// The end of the message of a file larger than its limit.
std::string whyTooLarge(int tooLargeCode) {
  // The code doubles as the key to the wording, so a caller that passes another code gets the
  // default text about images.
  switch (tooLargeCode) {
    case kEntryFileTooLarge:
      return ", the most a block can hold";
    case kSheetUnreadable:
      return ", far more than a sheet of a block";
    case kRecordUnreadable:
      return ", far more than a record of a folder";
    default:
      return ", the largest image rxk rewrites";
  }
}

// Case-sensitive, in step with parseEntryName(), which takes ".png" but not ".PNG".
bool endsWithPng(std::string_view path) {
  return path.ends_with(".png");
}

// The limit here is on the PNG file itself; decodeSheetFile() checks the size of what it decodes
// to.
std::vector<std::uint8_t> readSheetFileBytes(const std::string& path) {
  return readWholeFile(path, kMaxSheetFile, kSheetUnreadable);
}

SheetFileBytes decodeSheetFile(const std::string& path, std::span<const std::uint8_t> png,
                               const EntrySheetCodec* sheets, const SheetContext& entry) {
  // A missing codec matters only once a sheet must be decoded, so a folder of raw files, or of
  // sheets that match their record, works without one.
  if (!sheets) throw DataError("a sheet, but this program reads no sheets", path);
  SheetFileBytes sheet;
  try {
    sheet = sheets->decodeSheet(png, entry);
  } catch (const DataError& error) {
    // The codec does not know the path, so it is added here; an error that already names a file
    // keeps that name.
    throw error.file().empty() ? error.withFile(path) : error;
  }
  // The limit on the PNG file says nothing about the decoded size, since a small compressed image
  // can expand past what a block holds.
  if (sheet.bytes.size() > kMaxBlockInput)
    throw IoError::output(kEntryFileTooLarge, path,
                          "a sheet of " + std::to_string(sheet.bytes.size()) +
                              " bytes, more than the " + std::to_string(kMaxBlockInput) +
                              " a block can hold");
  return sheet;
}

// Takes lower case only, as the record is written; "A" gives none. Entry names are checked with
// isxdigit instead and may use either case.
std::optional<std::uint8_t> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// The digest of `text`: 64 hexadecimal digits in a record of version 1, 32
// in version 2.
std::optional<RecordDigest> parseDigest(std::string_view text, int version) {
  // The digest passed in serves as type and as output buffer: its size fixes the text length, so
  // 32 bytes demand exactly 64 digits.
  const auto parse = [&]<typename Digest>(Digest digest) -> std::optional<RecordDigest> {
    if (text.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
      const auto high = hexDigit(text[2 * i]);
      const auto low = hexDigit(text[2 * i + 1]);
      if (!high || !low) return std::nullopt;
      // "a7" gives 10 << 4 | 7 = 167.
      digest[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return digest;
  };
  // Every version but 1 is read as the fast digest; parseUnpackRecord() has refused versions other
  // than 1 and 2 by the time it calls this.
  return version == 1 ? parse(Sha256Digest{}) : parse(ContentDigest{});
}

std::string formatRecordDigest(const RecordDigest& digest) {
  return std::visit([](const auto& bytes) { return formatDigest(bytes); }, digest);
}

// The record's first line: this, then its version.
constexpr std::string_view kRecordHeading = "rxk unpack record ";
// A name of a file of the folder, as the record names one.
bool isRecordName(std::string_view name) {
  // Both separators are refused on every platform, so a record reads the same everywhere. Spaces
  // are allowed, because the name is the last field of its line.
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

// A sheet's word: printable ASCII, no space.
bool isSheetWord(std::string_view word) {
  // Bytes above 127 fail either way: where char is signed they are negative and fail the first
  // test, where it is unsigned they fail the second.
  return !word.empty() && std::ranges::all_of(word, [](char c) { return c > ' ' && c < 127; });
}

// The record's "sheet WORD NAME" lines.
std::string formatSheetLines(const std::map<std::string, std::string>& sheets) {
  std::string text;
  for (const auto& [name, word] : sheets) text += "sheet " + word + " " + name + "\n";
  return text;
}

// "WORD NAME" of a sheet line into `sheets`; false for anything else, a
// second line for one name too.
bool parseSheetLine(std::string_view rest, std::map<std::string, std::string>& sheets) {
  // The first space ends the word and later ones belong to the name: "w a b.png" is the word "w"
  // for "a b.png".
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view word = rest.substr(0, space);
  const std::string_view name = rest.substr(space + 1);
  // The insertion comes last, so a malformed line leaves the map untouched; its result is false
  // when the name is already there.
  return isSheetWord(word) && isRecordName(name) &&
         sheets.emplace(std::string(name), std::string(word)).second;
}
// A record of every file of a whole table, sheets too, is some 50 KB.
constexpr std::size_t kMaxRecordFile = std::size_t{1} << 20;

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int tooLargeCode) {
  return readWholeFile(systemFileServices(), path, limit, tooLargeCode);
}

std::vector<std::uint8_t> readWholeFile(FileServices& files, const std::string& path,
                                        std::size_t limit, int tooLargeCode) {
  std::optional<std::vector<std::uint8_t>> bytes = readFileUpTo(files, path, limit);
  // No bytes here means the file went over the limit.
  if (!bytes)
    throw IoError::output(
        tooLargeCode, path,
        "larger than " + std::to_string(limit) + " bytes" + whyTooLarge(tooLargeCode));
  return *std::move(bytes);
}

std::optional<EntryName> parseEntryName(std::string_view name) {
  // For "12)$1a.bin", close is 2 and dot is 6: the number is characters 0 to 1, the hexadecimal
  // part 4 to 5.
  const auto close = name.find(")$");
  if (close == 0 || close == std::string_view::npos) return std::nullopt;
  const auto dot = name.find('.', close);
  // A dot right after ")$" means there are no hexadecimal digits.
  if (dot == std::string_view::npos || dot == close + 2) return std::nullopt;
  // Runs from the first dot to the end of the name, so "1)$1a.bin.bak" is not an entry.
  const std::string_view extension = name.substr(dot);
  EntryName parsed;
  if (extension == ".bin")
    parsed.kind = EntryFileKind::kRaw;
  else if (extension == ".png")
    parsed.kind = EntryFileKind::kSheet;
  else
    return std::nullopt;
  // The cast matters: passing a negative char to isxdigit or isdigit is undefined behaviour.
  for (std::size_t i = close + 2; i < dot; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  for (std::size_t i = 0; i < close; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
  // A number too large for an int is no entry either: INT32_MAX stands for it.
  const auto [end, ec] = std::from_chars(name.data(), name.data() + close, parsed.number);
  // On overflow from_chars leaves the number at 0, hence the explicit replacement. Leading zeros
  // are accepted, so "007" and "7" are the same entry.
  if (ec != std::errc() || end != name.data() + close) parsed.number = INT32_MAX;
  return parsed;
}

SheetFileBytes readEntryFile(const std::string& path, const EntrySheetCodec* sheets,
                             const SheetContext& entry) {
  if (endsWithPng(path)) return decodeSheetFile(path, readSheetFileBytes(path), sheets, entry);
  return {readWholeFile(path, kMaxBlockInput, kEntryFileTooLarge), {}};
}

std::vector<EntryFiles> listEntryFiles(const std::string& folder, std::size_t entryCount) {
  // Keyed by number, so the result is in ascending order whatever order the folder is listed in;
  // RepackComparison::visit() depends on that.
  std::map<int, EntryFiles> found;
  std::error_code ec;
  if (!fs::is_directory(utf8Path(folder), ec))
    throw IoError::output(kFolderUnreadable, folder,
                          fs::exists(utf8Path(folder), ec) ? "is not a folder" : "no such folder");
  fs::directory_iterator it(utf8Path(folder), ec);
  // A failed step ends the loop with ec set, and the check after the loop turns that into an
  // error, so a partly read folder is not mistaken for a complete one.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name;
    try {
      name = utf8String(it->path().filename());
    } catch (const std::exception&) {
      continue;  // a name the system cannot show in this program's characters: no entry's
    }
    const std::optional<EntryName> parsed = parseEntryName(name);
    if (!parsed) continue;
    const std::string path = utf8String(utf8Path(folder) / utf8Path(name));
    if (parsed->number < 1 || static_cast<std::size_t>(parsed->number) > entryCount)
      throw IoError::output(kNotAnEntry, path,
                            "names entry " + name.substr(0, name.find(')')) +
                                ", but the table has " + std::to_string(entryCount) + " entries");
    // Kept apart from ec, which carries the state of the directory walk.
    std::error_code statusError;
    // Looks at the link itself; fs::status() would follow it and report the target's type, hiding
    // the link from the test below.
    const fs::file_status status = fs::symlink_status(utf8Path(path), statusError);
    if (statusError)
      throw IoError::output(kFolderUnreadable, path, "cannot read: " + statusError.message());
    if (fs::is_symlink(status))
      throw IoError::output(kEntryFileNotRegular, path,
                            "is a symbolic link; an entry's file must be a regular file");
    if (!fs::is_regular_file(status))
      throw IoError::output(kEntryFileNotRegular, path, "is not a regular file");
    EntryFiles& files = found[parsed->number];
    files.number = parsed->number;
    std::optional<std::string>& slot =
        parsed->kind == EntryFileKind::kRaw ? files.raw : files.sheet;
    // Reached by two names with different hexadecimal parts, such as "1)$10.bin" and "1)$20.bin",
    // since both fill the raw slot of entry 1.
    if (slot) {
      // Report the two in a fixed order, whatever order the folder lists them in.
      const std::string first = std::min(*slot, path);
      const std::string second = std::max(*slot, path);
      throw IoError::output(
          kNotAnEntry, second,
          "a second file for entry " + std::to_string(parsed->number) + ", beside " + first);
    }
    slot = path;
  }
  if (ec) throw IoError::output(kFolderUnreadable, folder, "cannot read folder: " + ec.message());
  std::vector<EntryFiles> files;
  for (auto& [number, entry] : found) files.push_back(std::move(entry));
  return files;
}

RecordDigest UnpackRecord::digestOf(std::span<const std::uint8_t> bytes,
                                    const ContentHasher& hasher) const {
  // The kind must match the record's, because variants holding different alternatives compare
  // unequal even for the same contents.
  if (version == 1) return hasher.sha256(bytes);
  return hasher.digest(bytes);
}

std::string formatUnpackRecord(const UnpackRecord& record) {
  std::string text(kRecordHeading);
  text += std::to_string(record.version) + "\nimage " + std::to_string(record.imageSize) + " " +
          formatRecordDigest(record.imageDigest) + "\n";
  // Each digest is written as the kind it holds, not as the version says, so the two have to agree
  // for the text to be read back.
  for (const auto& [name, digest] : record.files)
    text += "file " + formatRecordDigest(digest) + " " + name + "\n";
  return text + formatSheetLines(record.sheets);
}

UnpackRecord parseUnpackRecord(std::string_view text) {
  UnpackRecord record;
  std::size_t lineNumber = 0;
  bool sawImage = false;
  // Each pass cuts one line off the front. A final newline adds no extra line, but a blank line
  // elsewhere is an error.
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Builds the error and leaves the throw to the caller; lineNumber is captured by reference, so
    // it is the current line's.
    const auto fail = [&](const std::string& what) {
      return DataError("line " + std::to_string(lineNumber) + ": " + what);
    };
    // The version has to be known before any other line, since it decides how long their digests
    // are.
    if (lineNumber == 1) {
      const std::string heading(kRecordHeading);
      if (line == heading + "1")
        record.version = 1;
      else if (line == heading + "2")
        record.version = 2;
      else if (line.starts_with(kRecordHeading))
        throw fail("a record of a version this rxk does not read (it reads 1 and 2)");
      else
        throw fail("not a record of rxk-cli unpack (expected \"" + heading +
                   std::to_string(kUnpackRecordVersion) + "\")");
      continue;
    }
    if (line.starts_with("image ")) {
      if (sawImage) throw fail("a second image line");
      const std::string_view rest = line.substr(6);
      const std::size_t space = rest.find(' ');
      const std::string_view size = rest.substr(0, space);
      // Checking where the number ends refuses trailing characters such as "12x"; a minus sign
      // fails too, as the target is unsigned.
      const auto [sizeEnd, sizeError] =
          std::from_chars(size.data(), size.data() + size.size(), record.imageSize);
      const std::optional<RecordDigest> digest =
          space == std::string_view::npos ? std::nullopt
                                          : parseDigest(rest.substr(space + 1), record.version);
      if (size.empty() || sizeError != std::errc() || sizeEnd != size.data() + size.size() ||
          !digest)
        throw fail("expected \"image SIZE DIGEST\"");
      record.imageDigest = *digest;
      sawImage = true;
    } else if (line.starts_with("file ")) {
      const std::string_view rest = line.substr(5);
      const std::size_t space = rest.find(' ');
      const std::optional<RecordDigest> digest =
          space == std::string_view::npos ? std::nullopt
                                          : parseDigest(rest.substr(0, space), record.version);
      const std::string_view name =
          space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      if (!digest || !isRecordName(name)) throw fail("expected \"file DIGEST NAME\"");
      // A duplicate is an error, so one digest cannot silently win over another.
      if (!record.files.emplace(std::string(name), *digest).second)
        throw fail("a second line for " + std::string(name));
    } else if (line.starts_with("sheet ")) {
      if (!parseSheetLine(line.substr(6), record.sheets))
        throw fail("expected \"sheet WORD NAME\"");
    } else {
      throw fail("expected an \"image\" or a \"file\" line");
    }
  }
  if (lineNumber == 0) throw DataError("empty, not a record of rxk-cli unpack");
  // Lines after the heading may come in any order, so a missing image line shows only at the end.
  if (!sawImage) throw DataError("no \"image\" line");
  return record;
}

std::optional<UnpackRecord> readUnpackRecord(const std::string& folder) {
  const std::string path = utf8String(utf8Path(folder) / utf8Path(kUnpackRecordName));
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(utf8Path(path), ec);
  // A status that cannot be read counts as no record, and the files are then compared with the
  // image.
  if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
  const auto damaged = [&](const std::string& why) {
    return IoError::output(kRecordUnreadable, path,
                           why + " (remove it to compare the files with the image instead)");
  };
  // The status was taken without following links, so a record that is a symbolic link is refused
  // as well.
  if (!fs::is_regular_file(status)) throw damaged("is not a regular file");
  const std::vector<std::uint8_t> bytes = readWholeFile(path, kMaxRecordFile, kRecordUnreadable);
  try {
    return parseUnpackRecord(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const DataError& error) {
    throw damaged(error.text());
  }
}

// One file of an entry, as the comparison sees it.
struct RepackComparison::Candidate {
  // Points into files_, which is not modified after construction.
  const std::string* path = nullptr;
  bool differs = false;
  // Filled before a candidate joins the differing ones, so visit() reads it there without a check.
  std::optional<SheetFileBytes> read;
};

RepackComparison::RepackComparison(const std::string& folder, std::span<const std::uint8_t> image,
                                   std::size_t entryCount, const EntrySheetCodec* sheets,
                                   const ContentHasher& hasher)
    : files_(listEntryFiles(folder, entryCount)),
      record_(readUnpackRecord(folder)),
      sheets_(sheets),
      hasher_(hasher) {
  // Sizes are compared first, so an image of another size is not digested at all. Without a record
  // the flag stays false.
  if (record_)
    imageChanged_ = record_->imageSize != image.size() ||
                    record_->imageDigest != record_->digestOf(image, hasher_);
}

void RepackComparison::visit(int number, std::optional<std::span<const std::uint8_t>> now) {
  // The cursor waits at the next entry that has files: with files for 3 and 7, visits 1 and 2
  // return here and 3 advances it. Skipping 3 would leave it stuck, and the edits of 3 and 7 would
  // be lost.
  if (next_ == files_.size() || files_[next_].number != number) return;
  const EntryFiles& entry = files_[next_++];
  const std::optional<std::size_t> currentSize =
      now ? std::optional<std::size_t>(now->size()) : std::nullopt;
  const auto contextOf = [&](const std::string& name) {
    SheetContext context{currentSize, now, false, {}};
    if (!record_) return context;
    context.inRecord = record_->files.contains(name);
    if (const auto kept = record_->sheets.find(name); kept != record_->sheets.end())
      context.recorded = kept->second;
    return context;
  };

  std::vector<Candidate> differing;
  // Raw first, then sheet: the disagreement message and the final choice below rely on this order.
  for (const std::optional<std::string>* path : {&entry.raw, &entry.sheet}) {
    if (!*path) continue;
    Candidate candidate;
    candidate.path = &**path;
    const bool sheet = path == &entry.sheet;
    const std::string name = utf8String(utf8Path(**path).filename());
    // Without a record this is a default iterator, not to be compared or read; the test below
    // checks record_ first.
    const auto recorded =
        record_ ? record_->files.find(name) : std::map<std::string, RecordDigest>::const_iterator();
    if (record_ && recorded != record_->files.end()) {
      std::vector<std::uint8_t> contents =
          sheet ? readSheetFileBytes(**path)
                : readWholeFile(**path, kMaxBlockInput, kEntryFileTooLarge);
      // The digest covers the file as stored, so for a sheet the PNG's own bytes. A sheet saved
      // again with the same picture may thus differ here and be decoded.
      if (recorded->second == record_->digestOf(contents, hasher_)) continue;
      candidate.read = sheet ? decodeSheetFile(**path, contents, sheets_, contextOf(name))
                             : SheetFileBytes{std::move(contents), {}};
    } else {
      candidate.read = readEntryFile(**path, sheets_, contextOf(name));
      // When the entry fails to decode there is nothing to compare with, so the file counts as
      // differing.
      if (now && std::ranges::equal(*now, candidate.read->bytes)) continue;
    }
    differing.push_back(std::move(candidate));
  }
  if (differing.empty()) return;
  if (differing.size() == 2 && differing[0].read->bytes != differing[1].read->bytes)
    throw IoError::output(
        kEntryFilesDisagree, *differing[1].path,
        "gives other bytes than " + *differing[0].path + ", and both differ " +
            (record_ ? "from what unpack wrote" : "from entry " + std::to_string(number)) +
            ": keep the edit in one of them");
  // With both, the sheet is named: it is the one an editor last saved.
  Candidate& chosen = differing.back();
  // A file can differ from the record and still match the entry, for instance when the image
  // already holds the edit.
  if (now && std::ranges::equal(*now, chosen.read->bytes)) return;
  edits_.push_back({number, std::move(chosen.read->bytes), *chosen.path, currentSize,
                    std::move(chosen.read->notes)});
}

}  // namespace rxk
