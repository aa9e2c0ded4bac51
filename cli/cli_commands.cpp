// The command line of rxk-cli: the commands it knows, the reading of the
// arguments, and how failures end the run. Each command lives in a file of
// its own (see cli/cli_support.h for adding one).
#include "cli/cli_commands.h"

#include <CLI/CLI.hpp>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "extract/common/data_error.h"
#include "extract/common/edit_error.h"
#include "extract/common/encode_error.h"

namespace rxk {
namespace {

using cli::CommandLine;
using cli::kProgram;
using cli::Session;

// The commands in the order `rxk-cli --help` lists them.
constexpr void (*kCommands[])(CommandLine&) = {
    cli::addUnpackCommand,  cli::addListCommand,   cli::addDecodeCommand, cli::addPackCommand,
    cli::addImageCommand,   cli::addTilesCommand,  cli::addScanCommand,   cli::addFreeCommand,
    cli::addProjectCommand, cli::addInsertCommand, cli::addRepackCommand,
};

// A wrong command line: the message, then where to read about it. Both lines
// start with the program's name, as every message does.
int reportUsage(Session& session, const CLI::App* command, const std::string& message) {
  const std::string help =
      std::string(kProgram) + (command != nullptr ? " " + command->get_name() : "") + " --help";
  std::string line = message;
  for (char& c : line)
    if (c == '\n') c = ' ';
  session.err << kProgram << ": " << line << "\n"
              << kProgram << ": try '" << help << "' for more information\n"
              << std::flush;
  return kExitUsage;
}

// The option an unexpected argument names, without a value given with '='.
std::string optionName(const std::string& argument) {
  return argument.substr(0, argument.find('='));
}

// What CLI11 says of a command line it cannot take, in the words of the
// command concerned.
std::string describeParseError(const CLI::ParseError& error, const CLI::App* command) {
  const std::string prefix = command != nullptr ? command->get_name() + ": " : "";
  return prefix + error.what();
}

CLI::App* chosenCommand(const CLI::App& app) {
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  return chosen.empty() ? nullptr : chosen.front();
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::istringstream noInput;
  return runCli(argc, argv, noInput, out, err);
}

int runCli(int argc, const char* const* argv, std::istream& in, std::ostream& out,
           std::ostream& err, Terminals terminals) {
  Session session{in, out, err, terminals, false, false, {}};
  CLI::App app{
      "Takes the compressed graphics of a ROM image apart: reads its graphics pointer table, "
      "decodes the blocks it names into raw files, and encodes files back into blocks.",
      kProgram};
  CommandLine commands(app, session);
  app.formatter(cli::makeHelpFormatter(commands));
  app.set_version_flag("--version", std::string(kProgram) + " " + RXK_VERSION);
  // The same syntax everywhere: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);
  app.fallthrough(false);
  app.require_subcommand(0, 1);
  app.allow_extras();  // unknown options and commands are reported below, by name
  app.add_flag("-q,--quiet", session.quiet);
  app.add_flag("-v,--verbose", session.verbose);
  for (const auto add : kCommands) add(commands);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    out << kProgram << " " << RXK_VERSION << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    const CLI::App* command = chosenCommand(app);
    return reportUsage(session, command, describeParseError(error, command));
  }

  CLI::App* command = chosenCommand(app);
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    if (extra.starts_with("-"))
      return reportUsage(session, nullptr, "unknown option '" + optionName(extra) + "'");
    return reportUsage(session, nullptr, "unknown command '" + extra + "'");
  }
  if (command == nullptr) return reportUsage(session, nullptr, "no command given");
  for (const std::string& extra : command->remaining()) {
    if (extra == "--") continue;  // CLI11 keeps the end of options among the extras
    if (extra.starts_with("-") && extra != "-")
      return reportUsage(session, command, "unknown option '" + optionName(extra) + "'");
    return reportUsage(session, command,
                       command->get_name() + ": unexpected argument '" + extra + "'");
  }

  try {
    return commands.find(command->get_name())->run();
  } catch (const cli::UsageError& error) {
    return reportUsage(session, command, error.what());
  } catch (const IoError& error) {
    return cli::reportFailure(session, error);
  } catch (const EditError& error) {
    return cli::reportFailure(session, error.file(), error.text());
  } catch (const EncodeError& error) {
    return cli::reportFailure(session, error.file(), error.text());
  } catch (const DataError& error) {
    // A file whose content is wrong: "rxk-cli: FILE: TEXT" as well.
    session.err << kProgram << ": " << error.what() << std::endl;
    return kExitFailure;
  }
}

}  // namespace rxk
