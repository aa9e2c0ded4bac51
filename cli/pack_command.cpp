// rxk-cli pack: a file of up to 65,535 bytes encoded into one block.
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "extract/codec/block_pack.h"
#include "extract/common/encode_error.h"
#include "extract/common/io_error.h"

namespace rxk::cli {
namespace {

// Registers the pack command and runs it: the parser fills one shared set of options, and the
// callback then reads the input, encodes it in memory and writes the block. Output starts only
// after encoding has succeeded, so an encoding error writes no result. Errors about the input are
// given its name on the way out.
struct PackOptions {
  std::string input;
  std::string output;
  // Empty leaves the choice of base to the encoder; 0 is a real base, so it cannot stand for "not
  // given".
  std::optional<unsigned> base;
  bool fast = false;
  bool stats = false;
};

int runPack(Session& session, const PackOptions& options) {
  // Comes before the input is read, so a target refused here costs no reading or encoding.
  checkResultTarget(session, options.output);
  const std::string inputName = options.input == "-" ? "standard input" : options.input;
  // Read no further than this: a longer input says only that it is longer.
  constexpr std::size_t kMaxInputRead = std::size_t{16} << 20;
  const std::optional<std::vector<std::uint8_t>> input =
      readInput(session, options.input, kMaxInputRead);
  // No value means the input passed 16,777,216 bytes. One of 70,000 bytes still gets through and
  // reaches packBlock, although it exceeds a block.
  if (!input)
    throw EncodeError(EncodeErrorKind::kInputTooLarge,
                      "input of more than " + std::to_string(kMaxInputRead) +
                          " bytes: a block holds at most " + std::to_string(kMaxBlockInput))
        .withFile(inputName);
  const std::vector<std::uint8_t>& data = *input;
  EncodeOptions encodeOptions;
  encodeOptions.base = options.base;
  encodeOptions.fast = options.fast;
  EncodedBlock block;
  try {
    block = packBlock(data, encodeOptions);
  } catch (const EncodeError& error) {
    // The encoder sees only bytes, so the name is added here.
    throw error.withFile(inputName);
  }
  writeResult(session, options.output, block.bytes);
  if (options.stats || session.verbose) {
    // Beside a block on standard output the figures go to the error stream.
    const double percent = data.empty() ? 0.0
                                        : 100.0 * static_cast<double>(block.bytes.size()) /
                                              static_cast<double>(data.size());
    session.details(isStandardOutput(options.output))
        << inputName << ": " << data.size() << " bytes packed into " << block.bytes.size()
        << " bytes (" << std::fixed << std::setprecision(1) << percent << "%), base " << block.base
        << std::endl;
  }
  return kExitOk;
}

}  // namespace

void addPackCommand(CommandLine& cli) {
  // The parser writes into these fields after this function has returned; the callback's copy of
  // the pointer keeps them alive until then. The session is held by reference and must outlive the
  // command.
  const auto options = std::make_shared<PackOptions>();
  Session& session = cli.session();
  CLI::App* command = cli.addCommand(
      "pack", "encode a file of up to 65535 bytes into one block",
      "Encodes the file into one block, the smallest the format can express for the base "
      "length, and checks that it decodes back to the file before writing it.",
      {"rxk-cli pack seven.bin -o seven.blk --stats", "rxk-cli pack - < seven.bin > seven.blk"},
      [&session, options] { return runPack(session, *options); });
  command->add_option("IN", options->input, "the file to encode, or '-' for standard input")
      ->required();
  command
      ->add_option("-o,--output", options->output,
                   "the file to write; '-' for standard output even on a terminal")
      ->type_name("FILE")
      ->default_str("standard output");
  command
      ->add_option("--base", options->base,
                   "force the base length, 0 to 127 (default: the one with the smallest block)")
      ->type_name("B")
      ->check(CLI::Range(0u, kMaxBaseLength).description(""));
  command->add_flag("--fast", options->fast, "encode faster; the block may be a little larger");
  command->add_flag("--stats", options->stats, "print the sizes and the base length");
}

}  // namespace rxk::cli
