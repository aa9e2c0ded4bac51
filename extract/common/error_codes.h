// Every error code of the library and its programs, with its text, in one
// list. A code's number is stable: tests and scripts may hold on to it.
//
// A failure is thrown as one of four types, one per kind, each an Error
// (below) with its code and the text the user is shown:
//   IoError      reaching the bytes: opening, reading, writing files and
//                folders (io_error.h)
//   DataError    bytes that are not what they must be: a palette, a PNG
//                image, a tile sheet (data_error.h)
//   EncodeError  the block encoder refused or failed (encode_error.h)
//   EditError    a new block cannot be placed or inserted (edit_error.h)
// An IoError may also carry a number the operating system gave (errno, or
// GetLastError on Windows) for which the list has no code; such a number can
// equal a code below of another kind, so a code is read with its kind.
#pragma once

#include <exception>
#include <string>

namespace rxk {

enum class ErrorKind { kIo, kData, kEncode, kEdit };

enum ErrorCode : int {
  // IoError. 2 to 5 and 131 are the numbers Windows' file services give
  // these conditions; 100 is RomImage's own, for a read that the file's end
  // cuts short.
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kReadBeyondEnd = 100,
  kNegativeSeek = 131,

  // EncodeError (block_encoder.h, block_pack.h).
  kEncodeInputTooLarge = 200,    // more bytes than a block's 16-bit size can hold
  kEncodeBaseOutOfRange = 201,   // a forced base length above 127
  kEncodeRoundTripFailed = 202,  // a block that did not decode to its input

  // EditError (block_placement.h, block_insertion.h).
  kImageTooSmall = 300,      // the image ends inside the pointer table
  kNoSuchEntry = 301,        // an entry number the table does not have, or one given twice
  kFreeRangeRefused = 302,   // a free range that is not free, or not inside the image
  kNoRoom = 303,             // a block that fits nowhere
  kSlotUnderBlock = 304,     // a pointer to change lies inside a block that stays
  kFoundBlockRefused = 305,  // a block the table does not name that cannot be replaced as given
  kEntryWouldChange = 310,   // an entry that is not replaced would decode differently
  kPatchNotWritable = 311,   // a patch of no change, or one its format cannot express

  // IoError naming the file: an unpacked folder read back, and the image
  // rewritten from it (entry_files.h).
  kEntryFileTooLarge = 320,    // more bytes than a block can hold
  kNotAnEntry = 321,           // a name like an entry's for an entry the table does not have
  kSheetUnreadable = 322,      // a PNG file too large to be a sheet of a block
  kFolderUnreadable = 323,     // the folder cannot be listed
  kImageTooLarge = 324,        // a ROM image too large to rewrite in memory
  kEntryFilesDisagree = 325,   // an entry's .bin and .png are both edited, and differently
  kEntryFileNotRegular = 326,  // an entry file that is a link, a folder, a device...
  kRecordUnreadable = 327,     // the folder's record is damaged
  kFolderHoldsEdits = 328,     // unpack would overwrite files that hold something else

  // IoError naming the image: RXK Studio's editor (studio/edit/edit_document.h).
  kEditImageTooLarge = 330,   // an image too large to edit in memory
  kImageChangedOnDisk = 331,  // the file is no longer what was opened
  kNoSuchEditTarget = 332,    // an entry that does not decode, or a range outside the image
  kImportTooLarge = 333,      // a sheet of more bytes than a block holds
  kEditNotWritable = 334,     // an edit in place that writing back would corrupt or lose
  kFileLocked = 335,          // another program holds the file's lock, and did not let go in time
  kFileReadOnly = 336,        // a file without write permission, not replaced unless asked
  kProgramNotStarted = 337,   // a program to run that could not be started (program_start.h)

  // IoError naming the image: a copier header asked for (copier_header.h).
  kNoCopierHeader = 340,  // a file too short to hold one

  // DataError. 400 for any without a code of its own; 410 to 414 are the
  // tile conversions' refusals (tile_format.h's TileErrorKind, in order).
  kInvalidData = 400,
  kTilesPerRowOutOfRange = 410,   // tiles per row 0 or above the most a sheet has
  kSheetTooLarge = 411,           // the bytes would need a sheet taller than the most
  kSheetNotWholeTiles = 412,      // a sheet whose sides are not whole tiles
  kByteCountTooLarge = 413,       // more bytes asked for than the sheet's tiles hold
  kIndexOutOfRange = 414,         // a pixel's index above what the format holds
  kPatchInvalid = 420,            // a patch that is not one, or not for the bytes it is applied to
  kProjectInvalid = 430,          // a project file that is not one, or holds what it cannot
  kProjectForAnotherImage = 431,  // a project made for another image than the one given
};

// The kind a code of the list belongs to; kIo for any other number (one the
// operating system gave).
ErrorKind errorKindOf(int code);

// The code's text. For the IoError codes 2 to 131 it is the whole message
// the user is shown ("File not found"; 131 has none of its own and shows as
// "I/O error 131"); the others' errors carry a text of their own that says
// more, and this one names the condition ("no room for a block"). "I/O error
// N" for a number the list lacks.
std::string errorCodeText(int code);

// What every error type holds: a code (of the list, or a system's number for
// an IoError), the text, and the file concerned.
class Error : public std::exception {
 public:
  int code() const noexcept { return code_; }
  // What is wrong, without the file.
  const std::string& text() const noexcept { return text_; }
  // The file concerned; empty when unknown.
  const std::string& file() const noexcept { return file_; }
  // What the user is shown: "FILE: TEXT" when the error names its file (for
  // most, once the file is known), else the text alone.
  const char* what() const noexcept override { return message_.c_str(); }
  // Whether what() names the file.
  bool namesFile() const noexcept {
    return naming_ == Naming::kAlways || (naming_ == Naming::kWhenKnown && !file_.empty());
  }

 protected:
  // Whether what() names the file.
  enum class Naming { kNever, kWhenKnown, kAlways };
  Error(int code, std::string text, std::string file, Naming naming);

 private:
  int code_;
  std::string text_;
  std::string file_;
  std::string message_;
  Naming naming_;
};

}  // namespace rxk
