// The match finder's promise: at every position the longest match in reach
// (distances 1 to 4,096, at most 397 bytes, up to the end), with a distance
// that gives it, on both code paths.
#include "extract/codec/encoder/match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/plain_parse.h"
#include "tests/rom_builder.h"

namespace rxk::encoder {
namespace {

using test::Bytes;

Bytes randomBytes(std::size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(1 + rng() % alphabet);
  return out;
}

// Runs of random values and lengths, some longer than the longest copy.
Bytes runs(std::size_t size, unsigned seed, unsigned values, unsigned longest) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const auto value = static_cast<std::uint8_t>(rng() % values);
    out.insert(out.end(), 1 + rng() % longest, value);
  }
  out.resize(size);
  return out;
}

Bytes alternation(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(i % 2 ? 'b' : 'a');
  for (int k = 0; k < static_cast<int>(size / 300); ++k) out[rng() % size] = 'c';
  return out;
}

// A run of 0 that starts before the edge of position i's reach, and a longer
// run of 0 at i: only the part of the old run in reach matches, at distance
// 4,096 exactly (the cut-run lookup). Nothing else in the data is 0.
Bytes runCutByTheReach(std::size_t inReach, std::size_t before) {
  Bytes out = randomBytes(6000, 41, 200);
  const std::size_t i = 5000;
  const std::size_t edge = i - 4096;
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(edge - before), before + inReach, 0);
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), inReach + 10, 0);
  return out;
}

class MatchFinderTest : public ::testing::TestWithParam<EncoderPath> {
 protected:
  // The finder's matches of `data` against the plain search, position by
  // position; the distance must give the length.
  void expectLongestMatches(const Bytes& data) {
    Matches m;
    finder.findMatches(data, m);
    ASSERT_EQ(m.length.size(), data.size());
    ASSERT_EQ(m.distance.size(), data.size());
    const std::vector<std::size_t> longest = test::longestMatchesByEveryDistance(data);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < data.size() && wrong < 5; ++i) {
      const std::size_t length = m.length[i];
      const std::size_t distance = m.distance[i];
      bool fits =
          length == 0 ? distance == 0 : distance >= 1 && distance <= std::min<std::size_t>(i, 4096);
      for (std::size_t k = 0; fits && k < length; ++k) {
        fits = i + k < data.size() && data[i + k] == data[i + k - distance];
      }
      if (length != longest[i] || !fits) {
        ADD_FAILURE() << "at " << i << ": length " << length << " at distance " << distance
                      << ", the longest is " << longest[i];
        ++wrong;
      }
    }
  }

  MatchFinder finder{GetParam()};
};

TEST_P(MatchFinderTest, FindsTheLongestMatchInReachEverywhere) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {7}},
      {"two equal bytes", {7, 7}},
      {"random", randomBytes(3000, 1)},
      {"random over two values", randomBytes(3000, 2, 2)},
      {"random over three values, long", randomBytes(9000, 3, 3)},
      {"runs", runs(4000, 4, 3, 20)},
      {"runs across the longest copy", runs(9000, 5, 3, 900)},
      {"one run longer than the longest copy", Bytes(1000, 9)},
      {"a run of 397 and one of 398",
       [] {
         Bytes d(397, 1);
         d.push_back(2);
         d.insert(d.end(), 398, 1);
         d.push_back(3);
         d.insert(d.end(), 397, 1);
         return d;
       }()},
      {"a two-byte alternation", alternation(5000, 6)},
      {"a pattern at the largest distance",
       [] {
         Bytes d = randomBytes(4096, 7);
         const Bytes copy = d;
         d.insert(d.end(), copy.begin(), copy.end());
         return d;
       }()},
      {"a pattern just out of reach",
       [] {
         Bytes d = randomBytes(4097, 8);
         const Bytes copy = d;
         d.insert(d.end(), copy.begin(), copy.end());
         return d;
       }()},
      {"matches around the edge of the reach",
       [] {
         Bytes d = randomBytes(9000, 9);
         std::copy_n(d.begin() + 100, 300, d.begin() + 100 + 4095);
         std::copy_n(d.begin() + 1000, 300, d.begin() + 1000 + 4096);
         std::copy_n(d.begin() + 2000, 300, d.begin() + 2000 + 4097);
         return d;
       }()},
      {"a run cut by the reach, shorter than the run at i", runCutByTheReach(30, 20)},
      {"a run cut by the reach, one byte in reach", runCutByTheReach(1, 20)},
      {"a run just reaching the edge", runCutByTheReach(25, 0)},
      {"runs at the edge of the reach",
       [] {
         Bytes d = runs(12000, 10, 2, 60);
         for (std::size_t i = 5000; i < 6000; i += 7) d[i] = static_cast<std::uint8_t>(i);
         return d;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectLongestMatches(c.data);
  }
}

TEST_P(MatchFinderTest, ForgetsTheBlocksBefore) {
  // One finder for many blocks: large, small, small again, of other bytes;
  // the tables a block leaves must not give the next one matches.
  const Bytes blocks[] = {runs(20000, 11, 4, 40), randomBytes(500, 12, 4), runs(3000, 13, 4, 40),
                          randomBytes(2, 14, 1),  alternation(4100, 15),   randomBytes(700, 16, 3),
                          Bytes(5000, 1),         runCutByTheReach(30, 20)};
  for (const Bytes& data : blocks) expectLongestMatches(data);
}

TEST_P(MatchFinderTest, MatchesEndNoEarlierFromOnePositionToTheNext) {
  // i + length[i] never decreases, which the parse relies on.
  for (const Bytes& data :
       {runs(8000, 17, 3, 500), randomBytes(8000, 18, 2), alternation(3000, 19)}) {
    Matches m;
    finder.findMatches(data, m);
    for (std::size_t i = 1; i < data.size(); ++i) ASSERT_GE(m.length[i] + 1u, m.length[i - 1]) << i;
  }
}

TEST(MatchFinderPathsTest, BothPathsGiveTheSameMatches) {
  MatchFinder fastest(EncoderPath::kFastest);
  MatchFinder portable(EncoderPath::kPortable);
  for (const Bytes& data :
       {randomBytes(20000, 21, 4), runs(30000, 22, 5, 300), alternation(9000, 23)}) {
    Matches a;
    Matches b;
    fastest.findMatches(data, a);
    portable.findMatches(data, b);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.distance, b.distance);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MatchFinderTest,
                         ::testing::Values(EncoderPath::kFastest, EncoderPath::kPortable),
                         [](const ::testing::TestParamInfo<EncoderPath>& path) {
                           return std::string(path.param == EncoderPath::kFastest ? "Fastest"
                                                                                  : "Portable");
                         });

}  // namespace
}  // namespace rxk::encoder
