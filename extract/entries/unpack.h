// Unpack: every entry's block, decoded, into a file of its own, and the rules
// that name those files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "extract/common/content_hasher.h"
#include "extract/common/io_error.h"
#include "extract/rom/copier_header.h"
#include "extract/rom/file_services.h"

namespace rxk {

// Upper-case hexadecimal, at least 6 digits: 0x1A2B0 gives "01A2B0". A
// negative offset shows as its 32-bit two's complement.
std::string formatOffsetHex(std::int32_t offset);

// "12)$01A2B0.bin" for entry 12 at offset 0x1A2B0.
std::string outputFileName(std::size_t number, std::int32_t offset);

// The folder "GFX" beside the ROM image.
std::string defaultOutputFolder(const std::string& romPath);

// What unpack() reports about one entry.
struct UnpackEvent {
  enum class Kind {
    kFileWritten,  // the entry's file is complete under `path`
    kEntryFailed,  // the entry failed with `error`; it has no file, and the run ends
  };
  Kind kind;
  std::size_t number;        // the entry, from 1
  std::size_t count;         // the number of entries in the run
  std::int32_t blockOffset;  // the entry's block offset
  // The entry's output file: the output folder, "/", outputFileName().
  std::string path;
  std::size_t size = 0;          // kFileWritten: the decoded bytes the file holds
  std::optional<IoError> error;  // kEntryFailed: the error unpack() throws next
  // kFileWritten, when unpack() was given a hasher: the digest of the bytes
  // the file holds, taken where they were decoded.
  std::optional<ContentDigest> digest;
};

using UnpackListener = std::function<void(const UnpackEvent&)>;

// Lets the caller run while unpack() goes on, on the thread that called it.
using IdleCallback = std::function<void()>;
inline constexpr std::chrono::milliseconds kIdleInterval{10};

// Opens the image `rom` (a path: the file as it is), creates `outputFolder` (an existing folder is
// fine), then for each block offset in order (entry k is blockOffsets[k - 1])
// decodes its block and writes it to the entry's output file, and releases
// the image. All blocks are decoded into one DecodeBuffer, as decodeBlock()
// describes. A thread of unpack()'s own decodes the next few blocks while the
// calling thread writes the files; it has ended when unpack() returns or
// throws. Memory: a few decoded blocks at most, whatever the number of
// entries.
//
// `listener` hears of each entry on the thread that called unpack(), in entry
// order: kFileWritten once the entry's file is complete, for every entry of a
// run that succeeds. The first failure, at entry k (its block does not
// decode, or its file cannot be written), ends the run there: the listener
// hears kEntryFailed for k, then unpack() throws that IoError. The files of
// the entries before k are written; entry k has no file (an earlier file of
// that name stays as it was, and no partial file is left) and no later entry
// gets one.
//
// A failed open or folder throws its IoError before any event; a failed open
// creates no folder. An exception thrown by the listener or by `onIdle` ends
// the run at once and leaves unpack() as it is; so does any exception other
// than an IoError (out of memory), without an event.
//
// `onIdle`, if given, runs on the calling thread, never during a listener
// call: every kIdleInterval while unpack() waits for the next block, and
// after a file once kIdleInterval has passed since its last call (or since
// the start). A window handles its messages there, so that it stays
// responsive during a long run; it must not start another unpack() meanwhile.
//
// `hasher`, if given, digests each block once it is decoded, on the
// decoding thread while the calling thread writes the blocks before it (its
// digest() is called there), for kFileWritten's `digest`.
//
// `files` must allow RomFile::readAt on the decoding thread while the calling
// thread creates folders and writes files.
void unpack(FileServices& files, const ImageFile& rom, const std::string& outputFolder,
            std::span<const std::int32_t> blockOffsets, const UnpackListener& listener,
            const IdleCallback& onIdle = {}, const ContentHasher* hasher = nullptr);

}  // namespace rxk
