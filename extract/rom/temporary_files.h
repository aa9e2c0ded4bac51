// The temporary files that the file services write a file under before they
// rename it into place: their names, and the record of those being written
// that an interrupt reads to remove them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rxk {

// ".rxk-PID-N.tmp", in `folderPrefix` (empty or ending in a separator).
std::string temporaryFileName(const std::string& folderPrefix, std::uint64_t processId,
                              unsigned count);

// The process id in a name temporaryFileName gives; 0 for any other name.
std::uint64_t temporaryFileOwner(std::string_view name);

// Records `path` as being written and returns its place in the record, or -1
// when the record is full or the path too long (the file is then written
// without it). Thread-safe.
int recordTemporary(const std::string& path);
// Ends the record of `slot` (from recordTemporary; -1 does nothing).
void forgetTemporary(int slot);
// Calls `remove` with every path recorded and not forgotten. Calls nothing
// else, so a signal handler may use it.
void forEachTemporary(void (*remove)(const char* path));

}  // namespace rxk
