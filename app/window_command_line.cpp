/*
 * Turns a window program's arguments into a WindowStart and leaves printing and exiting to the
 * caller. Both public functions hand their own texts to one shared parser, which lets CLI11 do the
 * parsing and turns its exceptions into a message and an exit code. Only a parse that throws none
 * of these leaves openWindow true.
 */
#include "app/window_command_line.h"

#include <CLI/CLI.hpp>

namespace rxk {

namespace {

// `rxk`'s and `rxk-studio`'s command lines: the same form, their own texts.
WindowStart parseCommandLine(const std::vector<std::string>& args, const std::string& program,
                             const std::string& description, const std::string& fileHelp,
                             const std::string& footer = {}) {
  CLI::App app{description, program};
  if (!footer.empty()) app.footer(footer);
  app.set_version_flag("--version", program + " " + RXK_VERSION);
  // The same syntax everywhere: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);
  // CLI11 keeps a reference to this string and fills it during parse, so it must outlive that
  // call.
  std::string file;
  app.add_option("FILE", file, fileHelp);

  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // CLI11 takes the first element as the program's name and parses from the second, so the array
  // must not be empty.
  if (argv.empty()) argv.push_back(program.c_str());
  WindowStart start;
  // Help and version requests derive from ParseError in CLI11, so their handlers must come first
  // or they would exit with 2.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    start.openWindow = false;
    start.message = app.help();
    return start;
  } catch (const CLI::CallForVersion&) {
    start.openWindow = false;
    start.message = program + " " + RXK_VERSION + "\n";
    return start;
  } catch (const CLI::ParseError& error) {
    std::string text = error.what();
    // Keeps the report on one line. Two files, as in "rxk a b", end here, since FILE takes one
    // value.
    for (char& c : text)
      if (c == '\n') c = ' ';
    start.openWindow = false;
    start.message = program + ": " + text + "; see '" + program + " --help'\n";
    start.messageIsError = true;
    start.exitCode = 2;
    return start;
  }
  // Without FILE, romPath stays unset instead of holding an empty string.
  if (app.count("FILE") > 0) start.romPath = file;
  return start;
}

}  // namespace

WindowStart parseWindowCommandLine(const std::vector<std::string>& args) {
  return parseCommandLine(
      args, "rxk",
      "rxk: the window that extracts the compressed graphics blocks of a ROM image.\n"
      "Load ROM reads the image's graphics pointer table; Unpack decodes every block\n"
      "into the folder GFX beside the image.",
      "A ROM image to load at start, as Load ROM would");
}

WindowStart parseStudioCommandLine(const std::vector<std::string>& args, const std::string& keys) {
  return parseCommandLine(
      args, "rxk-studio",
      "rxk-studio: the window that shows, edits and writes back every graphic of a\n"
      "ROM image: the table's entries decoded as tiles, or the file's bytes from any\n"
      "offset, in any tile format and palette; edits, undo, the write-back plan and\n"
      "Save through the same library as rxk-cli repack.",
      "A ROM image to open at start, as File > Open would", keys);
}

}  // namespace rxk
