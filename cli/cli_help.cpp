// The help texts, plain and short: `rxk-cli --help` lists the commands, one
// line each, and ends with examples; `rxk-cli COMMAND --help` shows the
// command's arguments and options with their defaults, then its examples.
// Both are made from what the commands declare, so a new command appears in
// them with nothing to add here.
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace rxk::cli {
namespace {

constexpr std::size_t kLineWidth = 80;

// `text` broken into lines of at most kLineWidth columns, every line after
// the first indented by `indent`; the first starts at column `indent` too.
std::string wrap(const std::string& text, std::size_t indent) {
  // Splitting at white space turns line breaks and repeated spaces in the text into single spaces.
  std::istringstream words(text);
  std::string out;
  std::size_t column = indent;
  std::string word;
  bool first = true;
  while (words >> word) {
    // The added 1 is the space before the word: from column 74 a word of 5 ends at 80 and fits,
    // one of 6 moves down. A word too long for a whole line is left unbroken.
    if (!first && column + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out;
}

struct Row {
  std::string names;
  std::string text;
};

// Pads the names so that the texts line up: when the longest has 13 columns, "-q, --quiet" (11)
// gets 4 spaces and its text starts at column 17, as do the lines wrapped below it.
void printRows(std::ostream& out, const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.names.size());
  const std::size_t indent = 2 + width + 2;
  for (const Row& row : rows) {
    out << "  " << row.names << std::string(width - row.names.size() + 2, ' ')
        << wrap(row.text, indent) << "\n";
  }
}

// CLI11 keeps the names without their dashes, so these are put back here, short names first. Flags
// have a type size of 0 and so show no value name.
std::string optionNames(const CLI::Option* option) {
  if (option->get_positional()) return option->get_name();
  std::string names;
  for (const std::string& name : option->get_snames())
    names += (names.empty() ? "-" : ", -") + name;
  for (const std::string& name : option->get_lnames())
    names += (names.empty() ? "--" : ", --") + name;
  if (option->get_type_size() != 0 && !option->get_type_name().empty())
    names += " " + option->get_type_name();
  return names;
}

// A default is shown only when the option has a default text; an empty one adds nothing.
std::string optionText(const CLI::App* app, const CLI::Option* option) {
  if (option == app->get_help_ptr()) return "show this help";
  std::string text = option->get_description();
  if (!option->get_default_str().empty()) text += " (default: " + option->get_default_str() + ")";
  return text;
}

class HelpFormatter final : public CLI::FormatterBase {
 public:
  explicit HelpFormatter(const CommandLine& commands) : commands_(commands) {}

  // CLI11's App::help passes the call on to the chosen subcommand, so the parent tells which page
  // is wanted, and `name` arrives with the program's name in front. The mode is ignored: both
  // kinds of help request give the same page.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    return app->get_parent() == nullptr ? overview(app) : commandHelp(app, name);
  }

 private:
  std::string overview(const CLI::App* app) const {
    std::ostringstream out;
    out << "Usage: " << kProgram << " COMMAND [ARGUMENTS] [OPTIONS]\n\n"
        << wrap(app->get_description(), 0) << "\n\nCommands:\n";
    std::vector<Row> rows;
    for (const CommandLine::Command& command : commands_.commands())
      rows.push_back({command.name, command.summary});
    printRows(out, rows);
    out << "\nOptions:\n";
    // Written out by hand, as runCli declares its flags without descriptions: a new option of the
    // program itself has to be added here.
    printRows(out, {{"-q, --quiet", "print nothing but the result asked for and errors"},
                    {"-v, --verbose", "print a line of details per file"},
                    {"-h, --help", "show this help ('rxk-cli COMMAND --help': a command's own)"},
                    {"--version", "show the version"}});
    out << "\nExamples:\n";
    for (const CommandLine::Command& command : commands_.commands())
      if (!command.examples.empty()) out << "  " << command.examples.front() << "\n";
    return out.str();
  }

  std::string commandHelp(const CLI::App* app, const std::string& name) const {
    std::ostringstream out;
    out << "Usage: " << name;
    std::vector<Row> arguments;
    std::vector<Row> options;
    std::vector<Row> common;  // -q, -v and --help, after the command's own
    for (const CLI::Option* option : app->get_options()) {
      // Tested before the other cases, so that the shared options are set aside wherever they were
      // declared; -q and -v are known by their long names.
      if (option == app->get_help_ptr() || option->check_lname("quiet") ||
          option->check_lname("verbose")) {
        common.push_back({optionNames(option), optionText(app, option)});
      } else if (option->get_positional()) {
        // Positionals enter the usage line in the order declared: a required FILE that takes
        // several shows as "FILE...", an optional one as "[FILE]...".
        out << " "
            << (option->get_required() ? option->get_name() : "[" + option->get_name() + "]");
        if (option->get_items_expected_max() > 1) out << "...";
        arguments.push_back({optionNames(option), optionText(app, option)});
      } else {
        options.push_back({optionNames(option), optionText(app, option)});
      }
    }
    out << " [OPTIONS]\n\n" << wrap(app->get_description(), 0) << "\n";
    if (!arguments.empty()) {
      out << "\nArguments:\n";
      printRows(out, arguments);
    }
    out << "\nOptions:\n";
    options.insert(options.end(), common.begin(), common.end());
    printRows(out, options);
    // Looked up by the bare command name, since `name` holds the program's as well.
    if (const CommandLine::Command* command = commands_.find(app->get_name());
        command != nullptr && !command->examples.empty()) {
      out << "\nExamples:\n";
      for (const std::string& example : command->examples) out << "  " << example << "\n";
    }
    return out.str();
  }

  // Held by reference, so the command line must outlive the formatter's use. runCli makes the
  // formatter before it adds the commands; they still appear because the list is read only when
  // help is printed.
  const CommandLine& commands_;
};

}  // namespace

std::shared_ptr<CLI::FormatterBase> makeHelpFormatter(const CommandLine& commands) {
  return std::make_shared<HelpFormatter>(commands);
}

}  // namespace rxk::cli
