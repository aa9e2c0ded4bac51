/*
 * Turns a byte string into one block in stages that share a workspace: matches are found once, a
 * parse for one base length fills `choice`, and the emitter writes the block from data, matches
 * and choices.
 */
#include "extract/codec/block_encoder.h"

#include <string>

#include "extract/codec/encoder/base_search.h"
#include "extract/codec/encoder/block_emitter.h"
#include "extract/codec/encoder/block_parse.h"
#include "extract/codec/encoder/match_finder.h"

namespace rxk {

// Every encode call overwrites this state, so one encoder must not run two calls at once.
struct BlockEncoder::Workspace {
  explicit Workspace(EncoderPath path) : finder(path) {}

  encoder::MatchFinder finder;
  encoder::Matches matches;
  encoder::BaseSearchSpace search;
};

BlockEncoder::BlockEncoder(EncoderPath path)
    : path_(path), workspace_(std::make_unique<Workspace>(path)) {}
// Defaulted here because destroying the workspace needs its complete type.
BlockEncoder::~BlockEncoder() = default;
BlockEncoder::BlockEncoder(BlockEncoder&&) noexcept = default;
BlockEncoder& BlockEncoder::operator=(BlockEncoder&&) noexcept = default;

EncodedBlock BlockEncoder::encode(std::span<const std::uint8_t> data,
                                  const EncodeOptions& options) {
  if (data.size() > kMaxBlockInput) {
    throw EncodeError(EncodeErrorKind::kInputTooLarge, "input of " + std::to_string(data.size()) +
                                                           " bytes: a block holds at most " +
                                                           std::to_string(kMaxBlockInput));
  }
  if (options.base && *options.base > kMaxBaseLength) {
    throw EncodeError(EncodeErrorKind::kBaseOutOfRange,
                      "base length " + std::to_string(*options.base) + ": it must be 0 to " +
                          std::to_string(kMaxBaseLength));
  }
  Workspace& w = *workspace_;
  w.finder.findMatches(data, w.matches);
  std::vector<std::uint16_t>& choice = w.search.choice;
  unsigned base;
  // No search is needed for a forced base, which also overrides `fast`, or for empty input, which
  // otherwise gets base 1.
  if (options.base || data.empty()) {
    base = options.base.value_or(kMinSearchedBase);
    // The parse receives only a raw pointer, so one slot per input byte must exist beforehand.
    choice.resize(data.size());
    encoder::ParseRequest request;
    request.choice = choice.data();
    encoder::parseBlock(w.matches, encoder::CopyRule::forBases(base, base), w.search.cost, request);
  } else {
    constexpr unsigned kFastTop = kMinSearchedBase + 2;  // the fast mode's bases: 1 to 3
    base = encoder::searchBase(w.matches, kMinSearchedBase,
                               options.fast ? kFastTop : kMaxBaseLength, w.search, path_);
  }
  // `choice` must belong to this same base: a 5-byte copy has length code 4 with base 1, but 2
  // with base 3.
  return EncodedBlock{encoder::emitBlock(data, w.matches, choice, base), base};
}

EncodedBlock encodeBlock(std::span<const std::uint8_t> data, const EncodeOptions& options) {
  return BlockEncoder().encode(data, options);
}

}  // namespace rxk
