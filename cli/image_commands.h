// rxk-cli's commands between tile bytes and PNG sheets: `image`, `tiles`, and
// `unpack --png`.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rxk {

class ImageCommands {
 public:
  // Adds `image` and `tiles` to `app`, and `--png` to its `unpack`.
  ImageCommands(CLI::App& app, std::ostream& out, std::ostream& err);

  // What to run once `app` has parsed the arguments: `image` or `tiles` when
  // one of them was given, else `parsed` (followed by the sheets for `unpack
  // --png`). A content failure ends as `rxk-cli: FILE: TEXT`, exit 1.
  std::function<int()> adapt(std::function<int()> parsed);

 private:
  int runImage();
  int runTiles();
  int writeUnpackedSheets();

  std::ostream& out_;
  std::ostream& err_;
  CLI::App* unpack_ = nullptr;
  std::function<int()> command_;
  std::vector<std::string> inputs_;
  std::string output_;
  std::string format_;
  unsigned tilesPerRow_ = 16;
  std::string palette_;
  bool png_ = false;
};

}  // namespace rxk
