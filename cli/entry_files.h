// The files of an unpacked folder as rxk-cli reads them back: which file
// holds which entry, and the entry's bytes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/common/error_codes.h"

namespace rxk {

// Their IoErrors name the file concerned, with the codes 320 to 324 of
// error_codes.h.

// The largest image insert and repack rewrite (it is held in memory whole).
inline constexpr std::size_t kMaxRewrittenImage = 64u << 20;

// The whole of the file at `path`, at most `limit` bytes: a larger file
// throws `tooLargeCode` naming it. Read errors name the file too.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int tooLargeCode);

// The bytes an entry file stands for: a `.png` sheet's tiles as `rxk-cli
// tiles` gives them with no options (the sheet's own format and byte count;
// a sheet that is no PNG, or not one rxk can read back, is a DataError naming
// the file), any other file as it is. Throws kEntryFileTooLarge for more than
// 65,535 bytes, kSheetUnreadable for a PNG file of more than 16 MiB.
std::vector<std::uint8_t> readEntryFile(const std::string& path);

// A file of the folder that holds an entry.
struct EntryFile {
  int number = 0;    // k of "k)$HEX.bin"
  std::string path;  // folder/name
  friend bool operator==(const EntryFile&, const EntryFile&) = default;
};

// The files of `folder` named as Unpack names them, "k)$HEX.bin", or
// "k)$HEX.png" (taken instead of the .bin when it is newer, or alone), one
// per entry, in entry order; other names are passed over. HEX may differ
// from the entry's offset (the block may have moved since). Throws
// kFolderUnreadable, kNotAnEntry for k = 0 or k above `entryCount`, and
// kNotAnEntry for two files of one kind for the same entry.
std::vector<EntryFile> listEntryFiles(const std::string& folder, std::size_t entryCount);

}  // namespace rxk
