// The files of an unpacked folder read back: which file holds which entry,
// the entry's bytes from it, the record `rxk-cli unpack` leaves beside the
// files, and the comparison that tells repack which files are edits.
//
// A folder holds for entry K the file "K)$HEX.bin" that Unpack writes, its
// sheet "K)$HEX.png", or both. Sheets are read through an EntrySheetCodec,
// which the PNG part of rxk implements (png/entry_sheet_codec.h): this part
// knows nothing of images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract/common/content_hasher.h"
#include "extract/common/error_codes.h"
#include "extract/rom/file_services.h"

namespace rxk {

// Their IoErrors name the file concerned, with the codes 320 to 328 of
// error_codes.h.

// The largest image insert and repack rewrite (it is held in memory whole).
inline constexpr std::size_t kMaxRewrittenImage = 64u << 20;
// The largest PNG file read as a sheet: a sheet of a whole block, even one
// written with no compression at all, is far smaller.
inline constexpr std::size_t kMaxSheetFile = std::size_t{16} << 20;

// The whole of the file at `path`, at most `limit` bytes: a larger file
// throws `tooLargeCode` naming it. Read errors name the file too.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int tooLargeCode);
// The same through `files`.
std::vector<std::uint8_t> readWholeFile(FileServices& files, const std::string& path,
                                        std::size_t limit, int tooLargeCode);

// What a sheet file gave, with what the reader had to decide on its own
// (each a short clause: "indices taken as they are, the sheet records no
// palette"), for the user to see.
struct SheetFileBytes {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> notes;
};

// What is known of the entry a sheet is read for.
struct SheetContext {
  // What the entry decodes to now: the size a sheet without a byte count
  // keeps when its extra cells are empty.
  std::optional<std::size_t> currentSize;
  // The entry's bytes now, where known: a colour that stands for several
  // indices takes, at each pixel that still shows it, the index it has now.
  std::optional<std::span<const std::uint8_t>> current;
  // Whether the folder's record names the sheet (unpack wrote it), and what
  // the record keeps of it (EntrySheetCodec::recordOf; empty: nothing).
  bool inRecord = false;
  std::string recorded;
};

// The PNG side of entry files.
class EntrySheetCodec {
 public:
  virtual ~EntrySheetCodec() = default;
  // The sheet `rxk-cli unpack --png` writes beside an entry's bytes.
  virtual std::vector<std::uint8_t> encodeSheet(std::span<const std::uint8_t> bytes) const = 0;
  // What the folder's record keeps of that sheet, for reading it back once
  // an editor dropped what the sheet says of itself: one word of printable
  // ASCII with no space, or empty for nothing (a sheet as this codec writes
  // it by default needs none).
  virtual std::string recordOf(std::span<const std::uint8_t> bytes) const {
    (void)bytes;
    return {};
  }
  // The entry bytes the sheet file `png` stands for, with what is known of
  // the entry. Throws DataError, the file not named (the caller knows it).
  virtual SheetFileBytes decodeSheet(std::span<const std::uint8_t> png,
                                     const SheetContext& entry) const = 0;
  // The codec that writes entry `number`'s sheet (a project gives each entry
  // a view of its own); by default this one for every entry.
  virtual const EntrySheetCodec& forEntry(int number) const {
    (void)number;
    return *this;
  }
};

enum class EntryFileKind { kRaw, kSheet };

struct EntryName {
  int number = 0;  // INT32_MAX for a number too large for an int
  EntryFileKind kind = EntryFileKind::kRaw;
  friend bool operator==(const EntryName&, const EntryName&) = default;
};

// "K)$HEX.bin" or "K)$HEX.png" (K decimal digits, HEX hexadecimal ones);
// none for any other name.
std::optional<EntryName> parseEntryName(std::string_view name);

// The bytes an entry file stands for: a sheet (a name ending in ".png")
// through `sheets` (none: a DataError), with `entry` as
// EntrySheetCodec::decodeSheet takes it, any other file as it is. Throws
// kEntryFileTooLarge for more than 65,535 bytes, kSheetUnreadable for a PNG
// file of more than kMaxSheetFile bytes; a sheet's DataError names the file.
SheetFileBytes readEntryFile(const std::string& path, const EntrySheetCodec* sheets,
                             const SheetContext& entry = {});

// The files of a folder that hold one entry.
struct EntryFiles {
  int number = 0;                    // K of "K)$HEX.bin"
  std::optional<std::string> raw;    // folder/K)$HEX.bin
  std::optional<std::string> sheet;  // folder/K)$HEX.png
  friend bool operator==(const EntryFiles&, const EntryFiles&) = default;
};

// The files of `folder` named as parseEntryName() reads them, in entry
// order; other names are passed over. HEX may differ from the entry's
// offset (the block may have moved since). Throws kFolderUnreadable,
// kNotAnEntry for K = 0 or K above `entryCount` and for two files of one
// kind for the same entry, and kEntryFileNotRegular for an entry file that
// is a symbolic link or anything but a regular file (a link could bring any
// readable file of the system into the image).
std::vector<EntryFiles> listEntryFiles(const std::string& folder, std::size_t entryCount);

// What `rxk-cli unpack` leaves beside the files it wrote: the image they
// were made from and each file's contents, so that a later repack can tell
// which files were edited since, whatever happened to the image meanwhile.
inline constexpr std::string_view kUnpackRecordName = "rxk-unpack.txt";

// The record's versions: 1 keeps SHA-256 digests, 2 (what unpack writes)
// the ContentHasher's fast ones. Both are read, each with the ContentHasher.
inline constexpr int kUnpackRecordVersion = 2;

// A digest of the record: SHA-256 in version 1, the ContentHasher's fast
// digest in version 2; a record's digests are all of its version's kind.
using RecordDigest = std::variant<Sha256Digest, ContentDigest>;

struct UnpackRecord {
  int version = kUnpackRecordVersion;
  std::uint64_t imageSize = 0;
  RecordDigest imageDigest = ContentDigest{};
  std::map<std::string, RecordDigest> files;  // by file name, without the folder
  // What the sheet codec keeps of each sheet (EntrySheetCodec::recordOf), by
  // file name, where it keeps anything; records of rxk before it kept
  // nothing.
  std::map<std::string, std::string> sheets;

  // The digest of `bytes` as this record's version keeps it, from `hasher`
  // (its sha256() for version 1, its digest() for version 2).
  RecordDigest digestOf(std::span<const std::uint8_t> bytes, const ContentHasher& hasher) const;
  friend bool operator==(const UnpackRecord&, const UnpackRecord&) = default;
};

// The record as text: the line "rxk unpack record V" (V its version), the
// line "image SIZE DIGEST", then one line "file DIGEST NAME" per file, in
// name order, then one line "sheet WORD NAME" per sheet the codec keeps a
// word of, in name order; digests in lower-case hexadecimal (64 digits of
// SHA-256 in version 1, 32 of the ContentHasher's in version 2).
std::string formatUnpackRecord(const UnpackRecord& record);
// The record in `text`, of either version, as formatUnpackRecord writes it
// (lines may end in CRLF). Anything else is a DataError naming the line.
UnpackRecord parseUnpackRecord(std::string_view text);
// The record of `folder`, if it has one. A damaged one throws
// kRecordUnreadable naming it.
std::optional<UnpackRecord> readUnpackRecord(const std::string& folder);

// One entry's new bytes, as repack found them.
struct EntryEdit {
  int entry = 0;                       // from 1
  std::vector<std::uint8_t> data;      // the entry's new bytes
  std::string source;                  // the file they came from
  std::optional<std::size_t> oldSize;  // what the entry decodes to now; none when it fails
  std::vector<std::string> notes;      // what reading a sheet decided on its own
};

// Repack's comparison: sees every entry of the image in order, with what it
// decodes to, and keeps as edits the files of the folder that hold other
// bytes. For each entry with files:
// - Without a record: a file "differs" when its bytes are not what the entry
//   decodes to (a sheet read with the entry's size as currentSize).
// - With a record: a file the record names differs when its contents are
//   not those the record keeps (one that matches is not even read as a
//   sheet); a file it does not name (a sheet of an earlier unpack --png) is
//   compared with the entry as without a record.
// Neither file differs: no edit. One differs: its bytes. Both differ: their
// bytes when they agree, else kEntryFilesDisagree naming both. An edit whose
// bytes are what the entry decodes to now is dropped (nothing to change).
class RepackComparison {
 public:
  // Lists `folder` (listEntryFiles) and reads its record; `image` is the
  // image repack reads, for telling whether it changed since the record.
  // `hasher` gives the digests of a record of either version.
  RepackComparison(const std::string& folder, std::span<const std::uint8_t> image,
                   std::size_t entryCount, const EntrySheetCodec* sheets,
                   const ContentHasher& hasher);

  // Whether the folder carries a record, and whether the image is another
  // than the one the record names.
  bool hasRecord() const { return record_.has_value(); }
  bool imageChangedSinceRecord() const { return imageChanged_; }

  // Entry `number` (each once, in increasing order) decodes to `now`, none
  // when it fails to decode. Throws the files' errors.
  void visit(int number, std::optional<std::span<const std::uint8_t>> now);

  std::vector<EntryEdit>& edits() { return edits_; }

 private:
  struct Candidate;

  std::vector<EntryFiles> files_;
  std::size_t next_ = 0;
  std::optional<UnpackRecord> record_;
  bool imageChanged_ = false;
  const EntrySheetCodec* sheets_;
  const ContentHasher& hasher_;
  std::vector<EntryEdit> edits_;
};

}  // namespace rxk
