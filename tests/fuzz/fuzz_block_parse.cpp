// The parse against the plainest dynamic programme: on any input of up to
// 160 bytes and any of sixteen copy rules (single bases and the ranges the
// base search uses), the least cost at every position is the one that
// trying every item at every distance gives, and the parse of that cost is
// one the rule and the matches allow. The four-lane pass of bases 1 to 3
// agrees with it on both code paths.
//
// First byte: bits 0-3 pick the rule; the rest is the data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "extract/codec/encoder/block_parse.h"
#include "extract/codec/encoder/low_base_parse.h"
#include "extract/codec/encoder/match_finder.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/plain_parse.h"

namespace {

using rxk::encoder::CopyRule;

constexpr std::array<CopyRule, 16> kRules{
    CopyRule::forBases(0, 0),    CopyRule::forBases(1, 1),    CopyRule::forBases(2, 2),
    CopyRule::forBases(3, 3),    CopyRule::forBases(4, 4),    CopyRule::forBases(5, 5),
    CopyRule::forBases(7, 7),    CopyRule::forBases(8, 8),    CopyRule::forBases(15, 15),
    CopyRule::forBases(16, 16),  CopyRule::forBases(4, 7),    CopyRule::forBases(4, 5),
    CopyRule::forBases(8, 127),  rxk::encoder::kLowBoundRule, rxk::encoder::kRelaxedRule,
    CopyRule::forBases(127, 127)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rxk::fuzz::InputReader input(data, size);
  const CopyRule rule = kRules[input.byte() & 15u];
  std::span<const std::uint8_t> bytes = input.rest();
  if (bytes.size() > 160) bytes = bytes.first(160);
  const std::size_t n = bytes.size();

  rxk::encoder::Matches matches;
  rxk::encoder::MatchFinder(rxk::EncoderPath::kFastest).findMatches(bytes, matches);
  const std::vector<std::uint32_t> plain = rxk::test::plainParseCosts(bytes, rule);

  std::vector<std::uint32_t> cost;
  std::vector<std::uint16_t> choice(n);
  rxk::encoder::ParseRequest request;
  request.choice = choice.data();
  const std::uint32_t total = rxk::encoder::parseBlock(matches, rule, cost, request);
  RXK_FUZZ_CHECK(total == plain[0]);
  RXK_FUZZ_CHECK(std::equal(plain.begin(), plain.end(), cost.begin()));

  // The parse's items: each allowed, adding up to the cost.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n;) {
    const unsigned length = choice[i];
    if (length == 0) {
      sum += 9;
      ++i;
      continue;
    }
    const bool pair = length >= rule.pairMin && length <= rule.pairMax;
    const bool extended = length >= rule.extendedMin && length <= rule.extendedMax;
    RXK_FUZZ_CHECK(length <= matches.length[i] && (pair || extended));
    sum += pair ? 17 : 25;
    i += length;
  }
  RXK_FUZZ_CHECK(sum == total);

  // The lanes of bases 1 to 3, on both paths.
  for (const rxk::EncoderPath path : {rxk::EncoderPath::kFastest, rxk::EncoderPath::kPortable}) {
    rxk::encoder::LowBaseParses low;
    const std::array<std::uint32_t, 3> costs =
        rxk::encoder::parseLowBases(matches, low, rxk::encoder::LowBound::kKeep, path);
    for (unsigned k = 0; k < 3; ++k) {
      const CopyRule single = CopyRule::forBases(k + 1, k + 1);
      RXK_FUZZ_CHECK(costs[k] == rxk::test::plainParseCosts(bytes, single)[0]);
    }
    const std::vector<std::uint32_t> bound =
        rxk::test::plainParseCosts(bytes, rxk::encoder::kLowBoundRule);
    RXK_FUZZ_CHECK(std::equal(bound.begin(), bound.end(), low.lowBound.begin()));
  }
  return 0;
}
