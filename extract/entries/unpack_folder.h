// Unpack into a folder that may already hold files, as rxk-cli's unpack and
// the studio's Export all do: surveyUnpackFolder() first looks at what the
// run would write and writes nothing, the caller refuses a folder that holds
// edits, then unpackIntoFolder() writes only the files that do not already
// hold their bytes, never through a link in place of a file, and leaves the
// folder's record beside them. In a folder that is new, or holds no entry
// file, neither of them looks at any file: there is nothing there to lose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extract/common/content_hasher.h"
#include "extract/entries/entry_files.h"
#include "extract/entries/unpack.h"
#include "extract/rom/file_services.h"

namespace rxk {

// Whether `folder` holds an entry file (a name parseEntryName reads, of
// whatever kind of file): a folder that does not exist holds none, one that
// cannot be listed counts as holding some (its files are then looked at one
// by one).
bool holdsEntryFiles(const std::string& folder);

// What unpacking into a folder would replace, or leave beside its own files.
struct UnpackFolderSurvey {
  // The folder is new or holds no entry file: nothing was looked at.
  bool fresh = true;
  // The files the run would write where the folder holds a regular file with
  // other contents, in the order met.
  std::vector<std::string> differing;
  // The entry files of the folder (as parseEntryName reads names) that the
  // run would not write, of another image or of another table, sorted (a
  // sheet beside a file the run writes is of the same entry, whether or not
  // the run writes sheets); none when the run would stop at an entry that
  // fails (a run that fails says so itself).
  std::vector<std::string> others;
};

// Runs the unpack of `blockOffsets` from the image `rom` into
// `folder` (with a sheet beside each file when `sheets` is given) without
// writing anything, as unpackIntoFolder() would write. A run that fails to
// decode an entry is looked at up to it.
UnpackFolderSurvey surveyUnpackFolder(FileServices& files, const ImageFile& rom,
                                      const std::string& folder,
                                      std::span<const std::int32_t> blockOffsets,
                                      const EntrySheetCodec* sheets);

// unpack() into `folder` (with a sheet beside each file when `sheets` is
// given), then its record. An earlier record is removed first (a run that
// stops halfway leaves none). In a folder that holds entry files, a file
// that already holds exactly its bytes is left alone, and a symbolic link in
// place of a file is removed (its target untouched) and the file written in
// its place; in one that holds none, each file is written without a look at
// the folder first. `hasher` gives the record's digests: each file's taken
// once, where its bytes are decoded (or made, for a sheet), the image's from
// one more read of it (from its base on: the image without a copier
// header) on a thread of its own while the files are written.
// No record when the image is larger than repack rewrites (no repack could
// use it). Throws as unpack() does, and the errors of reading the image and
// writing the record.
void unpackIntoFolder(FileServices& files, const ImageFile& rom, const std::string& folder,
                      std::span<const std::int32_t> blockOffsets, const EntrySheetCodec* sheets,
                      const ContentHasher& hasher, const UnpackListener& listener,
                      const IdleCallback& onIdle = {});

// "A, B, C and 4 more": the first `shown` of `paths`, then the count of the rest.
std::string listSome(const std::vector<std::string>& paths, std::size_t shown = 3);

}  // namespace rxk
