// rxk-cli insert and repack: edited blocks back into the ROM image, placed
// by the library and the pointer table updated.
#pragma once

#include <functional>
#include <iosfwd>

namespace CLI {
class App;
}

namespace rxk {

// Adds the commands `insert` and `repack` to `app`. The one the command line
// chooses sets `command`, which then runs it: the plan goes to `out`, usage
// messages to `err`, and its failures are thrown as IoError.
void addInsertCommands(CLI::App& app, std::function<int()>& command, std::ostream& out,
                       std::ostream& err);

}  // namespace rxk
