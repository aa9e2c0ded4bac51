// Unpack into a folder that may already hold files: rxk-cli's unpack first
// looks at what it would write (a run through UnpackFolderFiles in kCheck
// mode writes nothing), refuses a folder that holds edits, then writes
// (kWrite) only the files that do not already hold their bytes, never
// through a link in place of a file, and leaves its record beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extract/entries/entry_files.h"
#include "extract/rom/file_services.h"

namespace rxk {

// File services for unpack() that go through `base`, with two differences:
// each file written is also given a sheet beside it (".bin" becomes ".png")
// when `sheets` is given, and each file's name and digest are kept for the
// folder's record.
// - kCheck: nothing is created or written; a file that would be written
//   where the folder holds a regular file with other contents is kept in
//   differing(). (A folder, a device or a FIFO in its place is left for the
//   write to refuse.)
// - kWrite: a file that already holds exactly its bytes is left alone; a
//   symbolic link in place of a file is removed (its target untouched) and
//   the file written in its place.
class UnpackFolderFiles final : public FileServices {
 public:
  enum class Mode { kCheck, kWrite };
  UnpackFolderFiles(FileServices& base, Mode mode, const EntrySheetCodec* sheets);

  std::unique_ptr<RomFile> openRom(const std::string& path) override;
  void createDirectory(const std::string& path) override;
  void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                 const WriteOptions& options) override;

  // kCheck: the paths whose files hold something else, in the order met.
  const std::vector<std::string>& differing() const { return differing_; }
  // The paths written (kCheck: that would be written), in order.
  const std::vector<std::string>& written() const { return written_; }
  // The files written, by name, for the record.
  const std::map<std::string, Sha256Digest>& digests() const { return digests_; }
  // What the codec keeps of each sheet written, by name, for the record.
  const std::map<std::string, std::string>& sheetWords() const { return sheetWords_; }

 private:
  void put(const std::string& path, std::span<const std::uint8_t> bytes);

  FileServices& base_;
  Mode mode_;
  const EntrySheetCodec* sheets_;
  std::vector<std::string> differing_;
  std::vector<std::string> written_;
  std::map<std::string, Sha256Digest> digests_;
  std::map<std::string, std::string> sheetWords_;
};

// The entry files of `folder` (as parseEntryName reads names) whose name,
// without its extension, is not that of one of `paths`: files of another
// image, or of another table. (A sheet beside a file of `paths` is of the
// same entry, whether or not this run writes sheets.)
std::vector<std::string> findOtherEntryFiles(const std::string& folder,
                                             const std::vector<std::string>& paths);

// "A, B, C and 4 more": the first `shown` of `paths`, then the count of the rest.
std::string listSome(const std::vector<std::string>& paths, std::size_t shown = 3);

// Removes the record of `folder`, if any (before a run that may stop halfway).
void removeUnpackRecord(const std::string& folder);
// Writes `record` as the record of `folder`, through `files`.
void writeUnpackRecord(FileServices& files, const std::string& folder, const UnpackRecord& record);

// The record of the image at `path` with the files of `written`; none when
// the image is larger than repack rewrites (no repack could use it).
std::optional<UnpackRecord> makeUnpackRecord(FileServices& files, const std::string& path,
                                             const std::map<std::string, Sha256Digest>& written);

}  // namespace rxk
