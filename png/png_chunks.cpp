#include "png/png_chunks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extract/common/data_error.h"

namespace rxk {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length, type and CRC around its data.
constexpr std::size_t kChunkOverhead = 12;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // PNG's own bound

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

std::uint32_t readBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Chunk {
  std::size_t at = 0;  // offset of its length field
  std::string_view type;
  std::span<const std::uint8_t> data;
  bool crcRight = false;
};

// The chunk at `at`, if it lies wholly inside `png`.
std::optional<Chunk> readChunk(std::span<const std::uint8_t> png, std::size_t at) {
  if (png.size() - at < kChunkOverhead) return std::nullopt;
  const std::uint32_t length = readBigEndian32(png.data() + at);
  if (length > kMaxChunkLength || png.size() - at - kChunkOverhead < length) return std::nullopt;
  Chunk chunk;
  chunk.at = at;
  chunk.type = std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4);
  chunk.data = png.subspan(at + 8, length);
  const std::uint32_t crc = readBigEndian32(png.data() + at + 8 + length);
  chunk.crcRight = computePngCrc(png.subspan(at + 4, 4 + std::size_t{length})) == crc;
  return chunk;
}

bool startsWithSignature(std::span<const std::uint8_t> png) {
  if (png.size() < kSignature.size()) return false;
  for (std::size_t i = 0; i < kSignature.size(); ++i)
    if (png[i] != kSignature[i]) return false;
  return true;
}

}  // namespace

std::uint32_t computePngCrc(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) c = kCrcTable[(c ^ byte) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> insertTextChunks(std::span<const std::uint8_t> png,
                                           std::span<const PngText> texts) {
  if (!startsWithSignature(png)) throw DataError("not a PNG file");
  std::size_t at = kSignature.size();
  for (;;) {
    const std::optional<Chunk> chunk = readChunk(png, at);
    if (!chunk) throw DataError("PNG chunk list without IEND");
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
  }
  std::vector<std::uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
  for (const PngText& text : texts) {
    if (text.keyword.empty() || text.keyword.size() > 79 ||
        text.keyword.find('\0') != std::string::npos)
      throw DataError("PNG text keyword must have 1 to 79 characters");
    const std::size_t length = text.keyword.size() + 1 + text.value.size();
    if (length > kMaxChunkLength) throw DataError("PNG text too long");
    appendBigEndian32(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    for (const char c : std::string_view("tEXt")) out.push_back(static_cast<std::uint8_t>(c));
    for (const char c : text.keyword) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
    for (const char c : text.value) out.push_back(static_cast<std::uint8_t>(c));
    appendBigEndian32(out, computePngCrc(std::span(out).subspan(typeAt)));
  }
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
  return out;
}

void checkCriticalChunks(std::span<const std::uint8_t> png) {
  if (!startsWithSignature(png)) throw DataError("not a PNG file");
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    const char first = chunk->type[0];
    if (first >= 'A' && first <= 'Z' && !chunk->crcRight)
      throw DataError("PNG chunk " + std::string(chunk->type) + ": CRC mismatch");
    if (chunk->type == "IEND") return;
    at += kChunkOverhead + chunk->data.size();
  }
  throw DataError(at == png.size() ? "PNG file without IEND chunk"
                                   : "PNG file cut short inside a chunk");
}

std::vector<PngText> findTextChunks(std::span<const std::uint8_t> png) {
  std::vector<PngText> texts;
  if (!startsWithSignature(png)) return texts;
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
    if (chunk->type != "tEXt" || !chunk->crcRight) continue;
    const std::string_view data(reinterpret_cast<const char*>(chunk->data.data()),
                                chunk->data.size());
    const std::size_t nul = data.find('\0');
    // PNG allows no NUL in the value: a chunk with one is not read.
    if (nul == 0 || nul == std::string_view::npos || nul > 79 ||
        data.find('\0', nul + 1) != std::string_view::npos)
      continue;
    texts.push_back(PngText{std::string(data.substr(0, nul)), std::string(data.substr(nul + 1))});
  }
  return texts;
}

std::vector<std::string> findDamagedTextKeywords(std::span<const std::uint8_t> png) {
  std::vector<std::string> keywords;
  if (!startsWithSignature(png)) return keywords;
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
    if (chunk->type != "tEXt" || chunk->crcRight) continue;
    const std::string_view data(reinterpret_cast<const char*>(chunk->data.data()),
                                chunk->data.size());
    keywords.emplace_back(data.substr(0, std::min<std::size_t>(data.find('\0'), 79)));
  }
  return keywords;
}

}  // namespace rxk
