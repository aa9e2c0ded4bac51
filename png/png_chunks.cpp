#include "png/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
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

// A compressed text is read up to kMaxPngInflatedChunkBytes; a longer one
// is refused by checkPngChunks (rxk's own texts are a few kilobytes).
constexpr std::size_t kMaxInflatedText = kMaxPngInflatedChunkBytes;

// The bytes of the zlib stream `stream` (PNG's compression method 0);
// nothing when the stream is damaged, cut short, followed by other bytes or
// longer than kMaxInflatedText.
std::optional<std::string> inflateText(std::span<const std::uint8_t> stream) {
  if (stream.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string text;
  std::array<char, 16384> buffer{};
  int status = Z_OK;
  while (status == Z_OK && text.size() <= kMaxInflatedText) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    // Z_BUF_ERROR (no progress: the stream is cut short) ends the loop too.
    status = inflate(&z, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || z.avail_in != 0 || text.size() > kMaxInflatedText)
    return std::nullopt;
  return text;
}

// What a text chunk (tEXt, zTXt or iTXt) holds, as far as it can be read.
struct TextChunkContents {
  std::string keyword;               // empty when the chunk has no keyword of 1 to 79 bytes
  std::optional<std::string> value;  // none when it cannot be read
  bool inflateFailed = false;        // a compressed value that does not inflate
};

bool isTextChunk(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// A text chunk's keyword and value. tEXt: keyword, NUL, value. zTXt:
// keyword, NUL, method 0, a zlib stream. iTXt: keyword, NUL, a compression
// flag and method, a language tag, NUL, a translated keyword, NUL, the value
// (a zlib stream when the flag is 1). A value with a NUL is not read (PNG
// allows none).
TextChunkContents readTextChunk(const Chunk& chunk) {
  TextChunkContents contents;
  const std::string_view data(reinterpret_cast<const char*>(chunk.data.data()), chunk.data.size());
  const std::size_t nul = data.find('\0');
  if (nul == 0 || nul == std::string_view::npos || nul > 79) return contents;
  contents.keyword = std::string(data.substr(0, nul));
  std::string_view rest = data.substr(nul + 1);
  bool compressed = chunk.type == "zTXt";
  if (chunk.type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return contents;
    rest.remove_prefix(1);
  } else if (chunk.type == "iTXt") {
    if (rest.size() < 2 || rest[0] > 1 || rest[1] != 0) return contents;
    compressed = rest[0] == 1;
    rest.remove_prefix(2);
    for (int field = 0; field < 2; ++field) {  // the language tag, the translated keyword
      const std::size_t end = rest.find('\0');
      if (end == std::string_view::npos) return contents;
      rest.remove_prefix(end + 1);
    }
  }
  std::optional<std::string> value;
  if (compressed) {
    value = inflateText(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
    contents.inflateFailed = !value;
  } else {
    value = std::string(rest);
  }
  if (value && value->find('\0') == std::string::npos) contents.value = std::move(value);
  return contents;
}

// "65,536": a count as messages give it.
std::string countText(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// "4 MiB": a limit of whole mebibytes, as messages give it.
std::string sizeText(std::size_t bytes) {
  return countText(bytes >> 20) + " MiB";
}

// "iTXt chunk \"rxk\" at byte 33": the chunk, with its keyword where it has
// one that prints as it is.
std::string describeChunk(const Chunk& chunk) {
  std::string text;
  for (const char c : chunk.type) text += c >= 0x21 && c <= 0x7E ? c : '?';
  text += " chunk";
  if (isTextChunk(chunk.type) || chunk.type == "iCCP" || chunk.type == "sPLT") {
    const std::string_view data(reinterpret_cast<const char*>(chunk.data.data()),
                                std::min<std::size_t>(chunk.data.size(), 80));
    const std::size_t nul = data.find('\0');
    const std::string_view keyword = data.substr(0, nul);
    if (nul != std::string_view::npos && nul > 0 &&
        std::ranges::all_of(keyword, [](char c) { return c >= 0x20 && c <= 0x7E; }))
      text += " \"" + std::string(keyword) + "\"";
  }
  return text + " at byte " + countText(chunk.at);
}

// The zlib stream of a compressed ancillary chunk, found as a decoder finds
// it: iCCP and zTXt, a keyword of 1 to 79 bytes, NUL, method 0, the stream;
// iTXt with its compression flag 1, after its method 0, language tag and
// translated keyword. Nothing for any other chunk, and for one whose stream
// cannot be found (which a decoder refuses before it inflates anything).
std::optional<std::span<const std::uint8_t>> compressedStream(const Chunk& chunk) {
  const bool profileOrZtxt = chunk.type == "iCCP" || chunk.type == "zTXt";
  if (!profileOrZtxt && chunk.type != "iTXt") return std::nullopt;
  const std::span<const std::uint8_t> data = chunk.data;
  const auto nulFrom = [&](std::size_t from) -> std::size_t {
    for (std::size_t i = from; i < data.size(); ++i)
      if (data[i] == 0) return i;
    return data.size();
  };
  const std::size_t nul = nulFrom(0);
  if (nul == 0 || nul > 79 || nul >= data.size()) return std::nullopt;
  std::size_t from = nul + 1;
  if (profileOrZtxt) {
    if (from >= data.size() || data[from] != 0) return std::nullopt;
    return data.subspan(from + 1);
  }
  if (data.size() - from < 2 || data[from] != 1 || data[from + 1] != 0) return std::nullopt;
  from += 2;
  for (int field = 0; field < 2; ++field) {  // the language tag, the translated keyword
    const std::size_t end = nulFrom(from);
    if (end >= data.size()) return std::nullopt;
    from = end + 1;
  }
  return data.subspan(from);
}

// Counts what zlib streams inflate to, without keeping it.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&z_) == Z_OK; }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }

  // The bytes `stream` (of an ancillary chunk, so no longer than
  // kMaxPngAncillaryChunkBytes) inflates to, counted up to a buffer past
  // `most`. One that cannot be inflated to its end (damaged, cut short)
  // counts what it gave: the decoder says what is wrong with it.
  std::size_t inflatedSize(std::span<const std::uint8_t> stream, std::size_t most) {
    static_assert(kMaxPngAncillaryChunkBytes <= std::numeric_limits<uInt>::max());
    if (!ready_ || inflateReset(&z_) != Z_OK) throw DataError("out of memory for inflating");
    z_.next_in = const_cast<Bytef*>(stream.data());
    z_.avail_in = static_cast<uInt>(stream.size());
    std::size_t total = 0;
    int status = Z_OK;
    // Z_BUF_ERROR (no progress: the stream is cut short) ends the loop too.
    while (status == Z_OK && total <= most) {
      z_.next_out = buffer_.data();
      z_.avail_out = static_cast<uInt>(buffer_.size());
      status = inflate(&z_, Z_NO_FLUSH);
      total += buffer_.size() - z_.avail_out;
    }
    return total;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::array<Bytef, 16384> buffer_{};
};

bool startsWithSignature(std::span<const std::uint8_t> png) {
  if (png.size() < kSignature.size()) return false;
  for (std::size_t i = 0; i < kSignature.size(); ++i)
    if (png[i] != kSignature[i]) return false;
  return true;
}

}  // namespace

std::uint32_t computePngCrc(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0, nullptr, 0);
  while (!bytes.empty()) {
    const std::size_t now = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = crc32(crc, bytes.data(), static_cast<uInt>(now));
    bytes = bytes.subspan(now);
  }
  return static_cast<std::uint32_t>(crc);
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

void checkPngChunks(std::span<const std::uint8_t> png) {
  if (!startsWithSignature(png)) throw DataError("not a PNG file");
  std::size_t at = kSignature.size();
  std::size_t chunks = 0;
  std::size_t ancillary = 0;
  std::size_t texts = 0;
  std::size_t palettes = 0;
  std::size_t ancillaryBytes = 0;
  std::size_t inflated = 0;
  Inflater inflater;
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    const char first = chunk->type[0];
    const bool critical = first >= 'A' && first <= 'Z';
    // "tEXt chunk "k" at byte 61,473" and what it breaks.
    const auto refuse = [&](const std::string& what) {
      throw DataError(describeChunk(*chunk) + what);
    };
    const auto tooMany = [&](std::size_t most, const char* kind) {
      refuse(": more than " + countText(most) + " " + kind + ", the most rxk reads");
    };
    if (++chunks > kMaxPngChunks) tooMany(kMaxPngChunks, "chunks");
    if (critical && !chunk->crcRight)
      throw DataError("PNG chunk " + std::string(chunk->type) + ": CRC mismatch");
    if (!critical) {
      if (isTextChunk(chunk->type) && ++texts > kMaxPngTextChunks)
        tooMany(kMaxPngTextChunks, "text chunks");
      if (chunk->type == "sPLT" && ++palettes > kMaxPngPaletteChunks)
        tooMany(kMaxPngPaletteChunks, "sPLT chunks");
      if (++ancillary > kMaxPngAncillaryChunks) tooMany(kMaxPngAncillaryChunks, "ancillary chunks");
      if (chunk->data.size() > kMaxPngAncillaryChunkBytes)
        refuse(" holds " + countText(chunk->data.size()) + " bytes, more than the " +
               sizeText(kMaxPngAncillaryChunkBytes) + " rxk reads of an ancillary chunk");
      ancillaryBytes += chunk->data.size();
      if (ancillaryBytes > kMaxPngAncillaryBytes)
        refuse(": ancillary chunks of more than " + sizeText(kMaxPngAncillaryBytes) +
               " in all, the most rxk reads");
      if (const std::optional<std::span<const std::uint8_t>> stream = compressedStream(*chunk)) {
        const std::size_t size = inflater.inflatedSize(*stream, kMaxPngInflatedChunkBytes);
        if (size > kMaxPngInflatedChunkBytes)
          refuse(" inflates past " + sizeText(kMaxPngInflatedChunkBytes) +
                 ", the most rxk inflates of a chunk");
        inflated += size;
        if (inflated > kMaxPngInflatedBytes)
          refuse(": compressed chunks that inflate past " + sizeText(kMaxPngInflatedBytes) +
                 " in all, the most rxk inflates");
      }
    }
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
    if (!isTextChunk(chunk->type) || !chunk->crcRight) continue;
    TextChunkContents contents = readTextChunk(*chunk);
    if (!contents.keyword.empty() && contents.value)
      texts.push_back(PngText{std::move(contents.keyword), std::move(*contents.value)});
  }
  return texts;
}

std::vector<DamagedText> findDamagedTexts(std::span<const std::uint8_t> png) {
  std::vector<DamagedText> damaged;
  if (!startsWithSignature(png)) return damaged;
  std::size_t at = kSignature.size();
  while (const std::optional<Chunk> chunk = readChunk(png, at)) {
    if (chunk->type == "IEND") break;
    at += kChunkOverhead + chunk->data.size();
    if (!isTextChunk(chunk->type)) continue;
    if (!chunk->crcRight) {
      const std::string_view data(reinterpret_cast<const char*>(chunk->data.data()),
                                  chunk->data.size());
      damaged.push_back(
          DamagedText{std::string(data.substr(0, std::min<std::size_t>(data.find('\0'), 79))),
                      "its CRC is wrong"});
      continue;
    }
    const TextChunkContents contents = readTextChunk(*chunk);
    if (contents.inflateFailed)
      damaged.push_back(DamagedText{contents.keyword, "its compressed text cannot be inflated"});
  }
  return damaged;
}

}  // namespace rxk
