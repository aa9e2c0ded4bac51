// The parse's promise: the least cost of covering the data with items under
// a copy rule, at every position, and a parse of that cost; the four-lane
// pass of the lowest bases gives the same as one parse each; a bounded parse
// is abandoned only when it cannot stay under its limit.
#include "extract/codec/encoder/block_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "extract/codec/encoder/block_emitter.h"
#include "extract/codec/encoder/low_base_parse.h"
#include "extract/codec/encoder/match_finder.h"
#include "tests/plain_parse.h"
#include "tests/rom_builder.h"

namespace rxk::encoder {
namespace {

using test::Bytes;

Bytes randomBytes(std::size_t size, unsigned seed, unsigned alphabet) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Short random stretches, runs and repeats: matches of every length.
Bytes mixed(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0:
        out.push_back(static_cast<std::uint8_t>(rng() % 4));
        break;
      case 1:
        out.insert(out.end(), 1 + rng() % 40, static_cast<std::uint8_t>(rng() % 4));
        break;
      case 2:
        if (!out.empty()) {
          const std::size_t from = rng() % out.size();
          const std::size_t length = 1 + rng() % 30;
          for (std::size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
        }
        break;
      default:
        out.insert(out.end(), 300 + rng() % 200, 'z');
        break;
    }
  }
  out.resize(size);
  return out;
}

// The rules of single bases and of ranges the search uses.
const CopyRule kRules[] = {
    CopyRule::forBases(0, 0),
    CopyRule::forBases(1, 1),
    CopyRule::forBases(2, 2),
    CopyRule::forBases(3, 3),
    CopyRule::forBases(4, 4),
    CopyRule::forBases(7, 7),
    CopyRule::forBases(16, 16),
    CopyRule::forBases(127, 127),
    CopyRule::forBases(4, 7),
    CopyRule::forBases(8, 127),
    kLowBoundRule,
    kRelaxedRule,
};

std::string ruleName(const CopyRule& r) {
  return "rule [" + std::to_string(r.pairMin) + ", " + std::to_string(r.pairMax) + "] [" +
         std::to_string(r.extendedMin) + ", " + std::to_string(r.extendedMax) + "]";
}

// Walks `choice` from 0: every item is one the rule and the matches allow,
// and their costs add up to `expected`.
void expectParseOfCost(const Matches& m, const CopyRule& rule,
                       const std::vector<std::uint16_t>& choice, std::uint32_t expected) {
  std::uint32_t total = 0;
  std::size_t i = 0;
  while (i < m.length.size()) {
    const unsigned length = choice[i];
    if (length == 0) {
      total += 9;
      ++i;
      continue;
    }
    ASSERT_LE(length, m.length[i]) << "at " << i;
    const bool pair = length >= rule.pairMin && length <= rule.pairMax;
    const bool extended = length >= rule.extendedMin && length <= rule.extendedMax;
    ASSERT_TRUE(pair || extended) << "length " << length << " at " << i;
    total += pair ? 17 : 25;
    i += length;
  }
  EXPECT_EQ(i, m.length.size());
  EXPECT_EQ(total, expected);
}

TEST(BlockParseTest, CostsAsLittleAsEveryItemAtEveryDistanceAllows) {
  MatchFinder finder;
  std::minstd_rand rng(5);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = 1 + rng() % (round < 40 ? 40 : 700);
    const Bytes data = round % 3 == 0 ? randomBytes(n, static_cast<unsigned>(rng()),
                                                    1 + static_cast<unsigned>(rng() % 3))
                                      : mixed(n, static_cast<unsigned>(rng()));
    Matches m;
    finder.findMatches(data, m);
    for (const CopyRule& rule : kRules) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + ruleName(rule));
      const std::vector<std::uint32_t> plain = test::plainParseCosts(data, rule);
      std::vector<std::uint32_t> cost;
      std::vector<std::uint16_t> choice(n);
      ParseRequest request;
      request.choice = choice.data();
      const std::uint32_t total = parseBlock(m, rule, cost, request);
      ASSERT_EQ(total, plain[0]);
      for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(cost[i], plain[i]) << "at " << i;
      expectParseOfCost(m, rule, choice, total);
      // Without the choices, the same cost; and the relaxed costs beside.
      std::vector<std::uint32_t> relaxed;
      ParseRequest withRelaxed;
      withRelaxed.relaxed = &relaxed;
      EXPECT_EQ(parseBlock(m, rule, cost, withRelaxed), total);
      const std::vector<std::uint32_t> plainRelaxed = test::plainParseCosts(data, kRelaxedRule);
      for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(relaxed[i], plainRelaxed[i]) << "at " << i;
    }
  }
}

TEST(BlockParseTest, TheCostGivesTheBlockSize) {
  // blockSizeOfCost against the emitted block of the parse.
  MatchFinder finder;
  for (const Bytes& data : {Bytes{}, Bytes{1}, Bytes(8, 0), randomBytes(8, 1, 256),
                            randomBytes(9, 2, 256), mixed(5000, 3), randomBytes(4000, 4, 2)}) {
    Matches m;
    finder.findMatches(data, m);
    for (const unsigned base : {0u, 1u, 3u, 17u}) {
      std::vector<std::uint32_t> cost;
      std::vector<std::uint16_t> choice(data.size());
      ParseRequest request;
      request.choice = choice.data();
      const std::uint32_t total = parseBlock(m, CopyRule::forBases(base, base), cost, request);
      EXPECT_EQ(blockSizeOfCost(total), emitBlock(data, m, choice, base).size())
          << data.size() << " bytes, base " << base;
    }
  }
}

class LowBaseParseTest : public ::testing::TestWithParam<EncoderPath> {};

TEST_P(LowBaseParseTest, GivesWhatOneParseOfEachBaseGives) {
  MatchFinder finder;
  for (const Bytes& data : {Bytes{}, Bytes{4}, mixed(300, 1), mixed(9000, 2),
                            randomBytes(5000, 3, 2), randomBytes(3000, 4, 256), Bytes(2000, 'q')}) {
    Matches m;
    finder.findMatches(data, m);
    LowBaseParses low;
    const std::array<std::uint32_t, 3> costs = parseLowBases(m, low, LowBound::kKeep, GetParam());
    for (unsigned k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, base " + std::to_string(k + 1));
      std::vector<std::uint32_t> cost;
      std::vector<std::uint16_t> choice(data.size());
      ParseRequest request;
      request.choice = choice.data();
      EXPECT_EQ(costs[k], parseBlock(m, CopyRule::forBases(k + 1, k + 1), cost, request));
      EXPECT_EQ(low.choice[k], choice);
    }
    std::vector<std::uint32_t> bound;
    parseBlock(m, kLowBoundRule, bound);
    bound.resize(data.size() + 1);
    EXPECT_EQ(low.lowBound, bound);
    // Without the bound, the same parses.
    LowBaseParses again;
    EXPECT_EQ(parseLowBases(m, again, LowBound::kSkip, GetParam()), costs);
    EXPECT_EQ(again.choice, low.choice);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LowBaseParseTest,
                         ::testing::Values(EncoderPath::kFastest, EncoderPath::kPortable),
                         [](const ::testing::TestParamInfo<EncoderPath>& path) {
                           return std::string(path.param == EncoderPath::kFastest ? "Fastest"
                                                                                  : "Portable");
                         });

TEST(BlockParseTest, AbandonsABoundedParseOnlyAboveItsLimit) {
  MatchFinder finder;
  // Bytes in which no two follow each other twice (the start of a de Bruijn
  // sequence), so that the bound is tight, with a run of 397 from just
  // before each point where the parse checks its bound (every 2,048
  // positions from the end): with base 127 the first item boundary after the
  // point lies almost a longest copy further on.
  Bytes straddled;
  for (unsigned a = 0; a < 256 && straddled.size() < 20000; ++a) {
    straddled.push_back(static_cast<std::uint8_t>(a));
    for (unsigned b = a + 1; b < 256; ++b) {
      straddled.push_back(static_cast<std::uint8_t>(a));
      straddled.push_back(static_cast<std::uint8_t>(b));
    }
  }
  straddled.resize(20000);
  for (std::size_t k = 1; k * kCheckInterval + 400 < straddled.size(); ++k) {
    const std::size_t point = straddled.size() - k * kCheckInterval;
    std::fill_n(straddled.begin() + static_cast<std::ptrdiff_t>(point - 5), 397, 'z');
  }
  for (const Bytes& data : {mixed(30000, 1), randomBytes(20000, 2, 3), mixed(9000, 3), straddled}) {
    Matches m;
    finder.findMatches(data, m);
    std::vector<std::uint32_t> relaxed;
    ParseRequest first;
    first.relaxed = &relaxed;
    std::vector<std::uint32_t> cost;
    parseBlock(m, CopyRule::forBases(1, 1), cost, first);
    for (const CopyRule& rule : kRules) {
      if (rule.pairMin == 0) continue;
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, " + ruleName(rule));
      const std::uint32_t exact = parseBlock(m, rule, cost);
      ParseRequest bounded;
      bounded.bound = relaxed.data();
      bounded.limit = exact;
      EXPECT_EQ(parseBlock(m, rule, cost, bounded), exact) << "abandoned at its own cost";
      // Below its cost: abandoned, or run to the end.
      bounded.limit = exact - 1;
      const std::uint32_t below = parseBlock(m, rule, cost, bounded);
      EXPECT_TRUE(below == kAbandoned || below == exact);
      // Far below: the bound proves it early.
      if (data.size() > 4 * kCheckInterval) {
        bounded.limit = exact / 2;
        EXPECT_EQ(parseBlock(m, rule, cost, bounded), kAbandoned);
      }
    }
  }
}

TEST(BlockParseTest, TheLiteralFloorIsALowerBound) {
  MatchFinder finder;
  for (const Bytes& data : {mixed(6000, 1), randomBytes(3000, 2, 2), Bytes(500, 0)}) {
    Matches m;
    finder.findMatches(data, m);
    std::vector<std::uint32_t> cost;
    for (const unsigned lo : {1u, 4u, 8u, 30u, 100u}) {
      const CopyRule rule = CopyRule::forBases(lo, 127);
      const std::uint32_t floor = literalFloor(m, rule.pairMin);
      EXPECT_LE(floor, parseBlock(m, rule, cost)) << "base " << lo;
      // The positions no copy of pairMin or more covers, counted plainly.
      std::vector<bool> covered(data.size(), false);
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (m.length[i] >= rule.pairMin) {
          for (std::size_t k = i; k < i + m.length[i]; ++k) covered[k] = true;
        }
      }
      EXPECT_EQ(floor,
                9 * static_cast<std::uint32_t>(std::count(covered.begin(), covered.end(), false)));
    }
  }
}

}  // namespace
}  // namespace rxk::encoder
