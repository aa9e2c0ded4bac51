/*
 * Builds the message an error shows, and answers what kind and text belong to an error number. An
 * error joins its file and text once, at construction, so reading the message later only hands out
 * a stored string. The two lookups share one search over a constant table and differ in what they
 * take from the entry found. A number without an entry is no failure: it counts as an I/O error
 * and its text is made from the number.
 */
#include "extract/common/error_codes.h"

#include <utility>

namespace rxk {

Error::Error(int code, std::string text, std::string file, Naming naming)
    : code_(code), text_(std::move(text)), file_(std::move(file)), naming_(naming) {
  // Reads the members, as the parameters have been moved from. It stands in the body because
  // naming_ is declared after message_ and so is set later than it; an initializer for message_
  // would call namesFile() too early. File "a.bin" and text "invalid data" give "a.bin: invalid
  // data" under kWhenKnown, and "invalid data" alone under kNever.
  message_ = namesFile() ? file_ + ": " + text_ : text_;
}

namespace {

struct CodeEntry {
  int code;
  ErrorKind kind;
  // Points at a string literal, so an entry owns nothing and the table can be constexpr.
  const char* text;
};

// The list of error_codes.h, with the kinds and texts.
constexpr CodeEntry kCodes[] = {
    {kFileNotFound, ErrorKind::kIo, "File not found"},
    {kInvalidFilename, ErrorKind::kIo, "Invalid filename"},
    {kTooManyOpenFiles, ErrorKind::kIo, "Too many open files"},
    {kFileAccessDenied, ErrorKind::kIo, "File access denied"},
    {kReadBeyondEnd, ErrorKind::kIo, "Read beyond end of file"},
    {kNegativeSeek, ErrorKind::kIo, "I/O error 131"},
    {kEncodeInputTooLarge, ErrorKind::kEncode, "input too large for a block"},
    {kEncodeBaseOutOfRange, ErrorKind::kEncode, "base length out of range"},
    {kEncodeRoundTripFailed, ErrorKind::kEncode, "block does not decode to its input"},
    {kImageTooSmall, ErrorKind::kEdit, "image ends inside the pointer table"},
    {kNoSuchEntry, ErrorKind::kEdit, "no such entry"},
    {kFreeRangeRefused, ErrorKind::kEdit, "free range refused"},
    {kNoRoom, ErrorKind::kEdit, "no room for a block"},
    {kSlotUnderBlock, ErrorKind::kEdit, "pointer lies inside a block that stays"},
    {kFoundBlockRefused, ErrorKind::kEdit, "found block refused"},
    {kEntryWouldChange, ErrorKind::kEdit, "an entry would change"},
    {kPatchNotWritable, ErrorKind::kEdit, "the patch cannot be written"},
    {kEntryFileTooLarge, ErrorKind::kIo, "entry file too large for a block"},
    {kNotAnEntry, ErrorKind::kIo, "not an entry of the table"},
    {kSheetUnreadable, ErrorKind::kIo, "PNG file too large to be a sheet"},
    {kFolderUnreadable, ErrorKind::kIo, "folder cannot be listed"},
    {kImageTooLarge, ErrorKind::kIo, "ROM image too large to rewrite"},
    {kEntryFilesDisagree, ErrorKind::kIo, "an entry's files disagree"},
    {kEntryFileNotRegular, ErrorKind::kIo, "entry file is not a regular file"},
    {kRecordUnreadable, ErrorKind::kIo, "the folder's record is damaged"},
    {kFolderHoldsEdits, ErrorKind::kIo, "the folder holds edits"},
    {kEditImageTooLarge, ErrorKind::kIo, "image too large to edit"},
    {kImageChangedOnDisk, ErrorKind::kIo, "the file has changed since it was opened"},
    {kNoSuchEditTarget, ErrorKind::kIo, "nothing there to edit"},
    {kImportTooLarge, ErrorKind::kIo, "sheet too large for a block"},
    {kEditNotWritable, ErrorKind::kIo, "edit cannot be written back there"},
    {kFileLocked, ErrorKind::kIo, "file locked by another program"},
    {kFileReadOnly, ErrorKind::kIo, "file is read-only"},
    {kProgramNotStarted, ErrorKind::kIo, "the program could not be started"},
    {kNoCopierHeader, ErrorKind::kIo, "too short for a copier header"},
    {kInvalidData, ErrorKind::kData, "invalid data"},
    {kTilesPerRowOutOfRange, ErrorKind::kData, "tiles per row out of range"},
    {kSheetTooLarge, ErrorKind::kData, "sheet too large"},
    {kSheetNotWholeTiles, ErrorKind::kData, "sheet not of whole tiles"},
    {kByteCountTooLarge, ErrorKind::kData, "more bytes than the sheet holds"},
    {kIndexOutOfRange, ErrorKind::kData, "pixel index out of range"},
    {kPatchInvalid, ErrorKind::kData, "invalid patch"},
    {kProjectInvalid, ErrorKind::kData, "invalid project file"},
    {kProjectForAnotherImage, ErrorKind::kData, "project of another image"},
};

// Goes through the table in order, so a code listed twice would yield its first entry. The pointer
// stays valid for the whole run; null means the number is not listed, which both callers check.
const CodeEntry* find(int code) {
  for (const CodeEntry& entry : kCodes)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

ErrorKind errorKindOf(int code) {
  const CodeEntry* entry = find(code);
  // 13 is not listed and gives kIo, but a system number equal to a listed code, such as 200, gives
  // that code's kind, kEncode.
  return entry ? entry->kind : ErrorKind::kIo;
}

std::string errorCodeText(int code) {
  const CodeEntry* entry = find(code);
  // Both branches become a std::string, so the caller owns the result: 7, not listed, gives "I/O
  // error 7".
  return entry ? entry->text : "I/O error " + std::to_string(code);
}

}  // namespace rxk
