// The platform's PNG codec (libspng on Linux, the Windows Imaging Component
// under Wine) against PNG files made byte by byte by tests/png_builder, and
// its own files read back chunk by chunk.
#include "png/png_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extract/common/data_error.h"
#include "png/png_chunks.h"
#include "png/png_rows.h"
#include "tests/png_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// Distinct for up to 256 entries, since red counts up with i; past that the casts to 8 bits repeat
// the colours. A palette entry that moves or is lost therefore shows up in a comparison.
Palette distinctColours(std::size_t count) {
  Palette palette;
  for (std::size_t i = 0; i < count; ++i)
    palette.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 7)});
  return palette;
}

// Checks the encoder twice for each depth and width: first the chunks it wrote, with the reader of
// tests/png_builder, then the image decodePng makes of them. An error made alike in encoding and
// decoding would pass the second check but not the first.
TEST(PngCodecTest, IndexedImagesRoundTripAtEveryBitDepth) {
  // A fixed seed gives the same indices on every run, so a failure can be repeated.
  std::mt19937 random(14);
  for (const unsigned depth : {1u, 2u, 4u, 8u}) {
    // Widths 1, 7 and 13 leave a part-filled last byte in a row at the lower depths: 13 pixels of
    // 4 bits are 52 bits, six and a half bytes. A width of 128 fills its bytes at every depth.
    for (const std::uint32_t width : {1u, 7u, 13u, 128u}) {
      const std::uint32_t height = 3;
      // A full palette, 2 to 256 colours, so any value the mask below lets through has an entry.
      const Palette palette = distinctColours(std::size_t{1} << depth);
      std::vector<std::uint8_t> indices(std::size_t{width} * height);
      for (std::uint8_t& index : indices)
        index = static_cast<std::uint8_t>(random() & ((1u << depth) - 1));
      // Random values might miss the top entry, above all with three pixels at 8 bits, so it is
      // set by hand.
      indices.back() = static_cast<std::uint8_t>((1u << depth) - 1);  // the highest index
      const PngText text{"rxk", "format=4bpp bytes=1234"};
      const Bytes png =
          encodeIndexedPng(IndexedImageView{width, height, depth, palette, indices}, {&text, 1});

      // The file as written: indexed at this depth, exactly these palette
      // entries, the text after the image data.
      const std::vector<test::PngChunk> chunks = test::readPngChunks(png);
      ASSERT_GE(chunks.size(), 4u);
      EXPECT_EQ(chunks.front().type, "IHDR");
      // IHDR holds width and height in four bytes each, so the bit depth is byte 8 and the colour
      // type byte 9.
      EXPECT_EQ(chunks.front().data.at(8), depth);
      EXPECT_EQ(chunks.front().data.at(9), 3);  // colour type 3
      std::size_t textChunks = 0;
      for (const test::PngChunk& chunk : chunks) {
        if (chunk.type == "PLTE") {
          // Three bytes an entry, with no padding or trimming: 6 bytes at depth 1, 768 at depth 8.
          EXPECT_EQ(chunk.data.size(), 3 * palette.size());
        }
        // An opaque palette must not gain a transparency chunk.
        EXPECT_NE(chunk.type, "tRNS");
        if (chunk.type == "tEXt") {
          ++textChunks;
          // The length is passed because the literal holds a NUL: 3 bytes of keyword, the NUL and
          // 22 of text make 26. Without it the string would end at "rxk".
          EXPECT_EQ(std::string(chunk.data.begin(), chunk.data.end()),
                    std::string("rxk\0format=4bpp bytes=1234", 26));
        }
      }
      EXPECT_EQ(textChunks, 1u);
      EXPECT_EQ(chunks.back().type, "IEND");

      const PngImage image = decodePng(png);
      EXPECT_TRUE(image.indexed);
      EXPECT_EQ(image.width, width);
      EXPECT_EQ(image.height, height);
      EXPECT_EQ(image.bitDepth, depth);
      // ASSERT, since the loop below indexes both palettes.
      ASSERT_EQ(image.palette.size(), palette.size());
      for (std::size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(image.palette[i], (Rgba{palette[i].r, palette[i].g, palette[i].b, 255}));
      // One index a byte whatever the depth, so the packed rows must come back unpacked, without
      // the padding bits.
      EXPECT_EQ(image.indices, indices) << depth << " bits, width " << width;
      EXPECT_EQ(image.texts, (std::vector<PngText>{text}));
    }
  }
}

// Colours 0 and 3 are equal, and so are 1 and 2. A codec that looked pixels up by colour, or
// merged equal entries, would return other indices while the picture looked the same.
TEST(PngCodecTest, EqualPaletteColoursKeepTheirOwnIndices) {
  const Palette palette{Rgb{0, 0, 0}, Rgb{50, 60, 70}, Rgb{50, 60, 70}, Rgb{0, 0, 0}};
  const std::vector<std::uint8_t> indices{0, 1, 2, 3, 3, 2, 1, 0};
  const Bytes png = encodeIndexedPng(IndexedImageView{8, 1, 2, palette, indices}, {});
  const PngImage image = decodePng(png);
  EXPECT_EQ(image.indices, indices);
  EXPECT_EQ(image.palette.size(), 4u);
  EXPECT_TRUE(image.texts.empty());
}

TEST(PngCodecTest, ImagesThatCannotBeWrittenAreRefused) {
  const Palette two = distinctColours(2);
  const std::vector<std::uint8_t> indices{0, 1, 2, 1};
  // Index 2 has no entry in a palette of two, nor would it fit in one bit.
  EXPECT_THROW(encodeIndexedPng(IndexedImageView{4, 1, 1, two, indices}, {}), DataError);
  EXPECT_THROW(encodeIndexedPng(IndexedImageView{4, 1, 3, two, indices}, {}), DataError);
  // Three pixels by one, but four indices.
  EXPECT_THROW(encodeIndexedPng(IndexedImageView{3, 1, 8, two, indices}, {}), DataError);
  // These indices fit two colours at depth 1, so the next two refusals come from the empty keyword
  // and from a third colour that one bit cannot number.
  const std::vector<std::uint8_t> ok{0, 1, 1, 0};
  const PngText badKeyword{"", "x"};
  EXPECT_THROW(encodeIndexedPng(IndexedImageView{4, 1, 1, two, ok}, {&badKeyword, 1}), DataError);
  EXPECT_THROW(encodeIndexedPng(IndexedImageView{4, 1, 1, distinctColours(3), ok}, {}), DataError);
  const std::vector<std::uint8_t> zeros{0, 0, 0, 0};
  // Even index 0 needs an entry, so an empty palette is refused. This calls the check directly,
  // without encoding.
  EXPECT_THROW(checkIndexedImage(IndexedImageView{4, 1, 1, Palette{}, zeros}), DataError);
}

// In the row bytes given to makePng, each row starts with filter byte 0, so a 2-pixel RGB row
// takes 7 bytes. Images that are not indexed come back as RGBA, with alpha 255 where the file has
// none.
TEST(PngCodecTest, TruecolourAndGreyImagesGiveRgbaPixels) {
  // RGB, 8 bits.
  PngImage image = decodePng(test::makePng(2, 1, 8, 2, Bytes{0, 1, 2, 3, 250, 251, 252}));
  EXPECT_FALSE(image.indexed);
  EXPECT_EQ(image.pixels, (std::vector<Rgba>{{1, 2, 3, 255}, {250, 251, 252, 255}}));
  // RGBA, 8 bits: alpha as it is.
  image = decodePng(test::makePng(2, 1, 8, 6, Bytes{0, 1, 2, 3, 0, 9, 8, 7, 255}));
  EXPECT_EQ(image.pixels, (std::vector<Rgba>{{1, 2, 3, 0}, {9, 8, 7, 255}}));
  // Grey, 2 bits: 0, 1, 2, 3 -> 0, 85, 170, 255.
  image = decodePng(test::makePng(4, 1, 2, 0, Bytes{0, 0b00011011}));
  // The byte 0b00011011 holds the samples 0, 1, 2, 3 from its high bits down, and each is scaled
  // by 255 / 3 = 85.
  EXPECT_EQ(image.pixels,
            (std::vector<Rgba>{
                {0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}));
  // Grey, 8 bits, and grey with alpha.
  image = decodePng(test::makePng(1, 1, 8, 0, Bytes{0, 77}));
  EXPECT_EQ(image.pixels, (std::vector<Rgba>{{77, 77, 77, 255}}));
  image = decodePng(test::makePng(1, 1, 8, 4, Bytes{0, 77, 0}));
  EXPECT_EQ(image.pixels, (std::vector<Rgba>{{77, 77, 77, 0}}));
  // RGB, 16 bits: c * 257 is exactly c.
  image = decodePng(test::makePng(1, 1, 16, 2, Bytes{0, 0x12, 0x12, 0xAB, 0xAB, 0xFF, 0xFF}));
  // A sample 0x1212 is 0x12 * 257, so reducing it to 8 bits gives 0x12 whether a codec rounds or
  // drops the low byte. Both platforms can then be held to one result.
  EXPECT_EQ(image.pixels, (std::vector<Rgba>{{0x12, 0xAB, 0xFF, 255}}));
  // The depth reported is the file's, although the pixels are reduced to 8 bits.
  EXPECT_EQ(image.bitDepth, 16u);
}

TEST(PngCodecTest, IndexedImagesKeepTheirTransparency) {
  // tRNS is shorter than the palette: its one byte makes entry 0 transparent, and entry 1, with no
  // byte of its own, stays opaque.
  const Bytes png = test::makePng(2, 1, 8, 3, Bytes{0, 1, 0},
                                  {{"PLTE", Bytes{1, 2, 3, 4, 5, 6}}, {"tRNS", Bytes{0}}});
  const PngImage image = decodePng(png);
  EXPECT_EQ(image.palette, (std::vector<Rgba>{{1, 2, 3, 0}, {4, 5, 6, 255}}));
  EXPECT_EQ(image.indices, (std::vector<std::uint8_t>{1, 0}));
}

TEST(PngCodecTest, DamagedAndForeignFilesAreErrors) {
  // Two RGB rows of 1 + 6 bytes make the 14. The file has to decode, or the damaged copies below
  // would prove nothing.
  const Bytes good = test::makePng(2, 2, 8, 2, Bytes(14, 0));
  ASSERT_NO_THROW(decodePng(good));
  std::vector<Bytes> bad;
  bad.push_back(Bytes{});
  bad.push_back(test::text("JASC-PAL\n0100\n0\n"));
  bad.push_back(Bytes(good.begin(), good.begin() + 8));   // the signature alone
  // Signature and IHDR take 33 bytes, so this cut leaves one byte of the header's CRC.
  bad.push_back(Bytes(good.begin(), good.begin() + 30));  // a cut header
  // Drops IEND (12 bytes), the IDAT chunk's CRC (4) and the zlib checksum (4).
  bad.push_back(Bytes(good.begin(), good.end() - 20));    // cut in the image data
  Bytes crc = good;
  // Offset 29 is 8 of signature, 8 of length and type and 13 of header data.
  crc[29] ^= 1;  // the header's CRC
  bad.push_back(crc);
  // Ten bytes where two rows need 14; the chunk and its checksums are valid, so just the amount of
  // image data is wrong.
  bad.push_back(test::makePng(2, 2, 8, 2, Bytes(10, 0)));    // too few rows
  bad.push_back(test::makePng(0, 2, 8, 2, Bytes{}));         // no width
  bad.push_back(test::makePng(2, 2, 3, 2, Bytes(14, 0)));    // bit depth 3
  bad.push_back(test::makePng(2, 1, 8, 3, Bytes{0, 0, 0}));  // indexed, no palette
  // The index in the message tells which entry of bad was read without an error.
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(decodePng(bad[i]), DataError) << i;

  // Beyond the limits, before anything is decoded.
  const Bytes wide = test::makePng(100, 1, 8, 0, Bytes(101, 0));
  // The same file passes with the default limits, so the refusals below come from the limits and
  // not from its content.
  EXPECT_NO_THROW(decodePng(wide));
  PngLimits limits;
  limits.maxWidth = 64;
  EXPECT_THROW(decodePng(wide, limits), DataError);
  // Back to the defaults, so that the pixel limit alone refuses the file: 100 x 1 is one pixel
  // more than 99.
  limits = PngLimits{};
  limits.maxPixels = 99;
  EXPECT_THROW(decodePng(wide, limits), DataError);
}

// The end of the file is checked as the rest is, on both platforms: the last
// chunks' CRCs and a whole IEND.
TEST(PngCodecTest, TheLastChunksAndIendAreChecked) {
  const Bytes good = test::makePng(8, 8, 8, 0, Bytes(8 * 9, 0));
  ASSERT_NO_THROW(decodePng(good));
  // IEND has no data, so it is the last 12 bytes: length, type and CRC. Offsets just before it
  // fall in the CRC of the IDAT chunk.
  const std::size_t iend = good.size() - 12;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes idatCrc = good;
  // The last byte of the IDAT chunk's CRC; the image data itself stays whole, so a decoder that
  // stops once it has its rows would miss this.
  idatCrc[iend - 1] ^= 0x40;
  cases.push_back({"the image data's CRC", idatCrc});
  Bytes iendCrc = good;
  iendCrc.back() ^= 0x01;
  cases.push_back({"the IEND chunk's CRC", iendCrc});
  cases.push_back({"cut inside IEND", Bytes(good.begin(), good.end() - 2)});
  cases.push_back({"cut inside the image data's CRC",
                   Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(iend) - 2)});
  cases.push_back(
      {"no IEND", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(iend))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both entry points must report the damage. The row decoder may already have handed rows over
    // by then, so its callbacks do nothing and the test asks just for the error.
    EXPECT_THROW(decodePng(c.bytes), DataError);
    EXPECT_THROW(decodePngRows(
                     c.bytes, {}, [](const PngHeader&) {}, [](const PngRow&) {}),
                 DataError);
  }
  // Bytes after IEND are no chunk of the file and stay unread.
  Bytes trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_NO_THROW(decodePng(trailing));
}

// A file at each of rxk's chunk limits is read, by either codec (whose own
// limits are never what refuses a file); one past it is refused before
// either codec sees it, its message naming the chunk and the limit.
struct ChunkLimitCase {
  // Shown with a failure through SCOPED_TRACE.
  std::string name;
  // The whole file from IHDR to IEND, as pngOf writes it after the signature.
  std::vector<test::PngChunk> chunks;
  std::string error;  // empty: read
};

// Builds files in pairs, one at a limit and one just past it. Each file past a limit stays within
// the others checked here, so the expected message can name one limit exactly. Byte offsets in the
// messages count from the start of the file and point at the length field of the chunk that goes
// over.
std::vector<ChunkLimitCase> chunkLimitCases() {
  // A grey image of 256 x 256 pixels: 65,808 bytes of stored image data, to
  // split into as many IDAT chunks as a case wants.
  const Bytes picture = test::makePng(256, 256, 8, 0, Bytes(256 * 257, 0));
  // The 65,792 row bytes need two stored blocks: 2 + (5 + 65,535) + (5 + 257) + 4 = 65,808 bytes
  // of stream.
  const std::vector<test::PngChunk> plain = test::readPngChunks(picture);  // IHDR, IDAT, IEND
  // Puts the ancillary chunks between IHDR and IDAT, so the first of them starts at byte 33, which
  // the fixed offsets in the messages rely on.
  const auto with = [&](std::vector<test::PngChunk> ancillary) {
    std::vector<test::PngChunk> chunks{plain[0]};
    chunks.insert(chunks.end(), ancillary.begin(), ancillary.end());
    chunks.push_back(plain[1]);
    chunks.push_back(plain[2]);
    return chunks;
  };
  // Cuts the stream into pieces - 1 chunks of one byte and a last one with the rest: for 65,534
  // pieces, 65,533 single bytes and then 275. Joined they are the same stream, so the picture
  // still decodes. pieces must be at least 1 and no more than the stream has bytes.
  const auto idatIn = [&](std::size_t pieces) {
    const Bytes& stream = plain[1].data;
    std::vector<test::PngChunk> chunks{plain[0]};
    for (std::size_t i = 0; i + 1 < pieces; ++i) chunks.push_back({"IDAT", Bytes{stream[i]}});
    chunks.push_back(
        {"IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(pieces - 1), stream.end())});
    chunks.push_back(plain[2]);
    return chunks;
  };
  // Lays out the fields each type puts between keyword and value. For iTXt the compression flag is
  // set, so the value has to be a zlib stream, as it has for zTXt and iCCP.
  const auto text = [](const std::string& keyword, const std::string& type, const Bytes& value) {
    Bytes data = test::text(keyword);
    data.push_back(0);
    if (type == "zTXt" || type == "iCCP") data.push_back(0);              // method 0
    if (type == "iTXt") data.insert(data.end(), {1, 0, 'e', 'n', 0, 0});  // compressed, en
    data.insert(data.end(), value.begin(), value.end());
    return test::PngChunk{type, data};
  };
  const auto copies = [](std::size_t n, const test::PngChunk& chunk) {
    return std::vector<test::PngChunk>(n, chunk);
  };
  const auto join = [](std::vector<test::PngChunk> a, const std::vector<test::PngChunk>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Where the last ancillary chunk of with(ancillary) starts.
  const auto lastAt = [](const std::vector<test::PngChunk>& ancillary) {
    // Adds up the chunks before the last one. With 512 chunks of 12 + 3 bytes ahead of it, the
    // 513th starts at 33 + 7,680 = 7,713, the offset written out in the messages below.
    std::size_t at = 33;  // the signature and IHDR
    for (std::size_t i = 0; i + 1 < ancillary.size(); ++i) at += 12 + ancillary[i].data.size();
    return at;
  };
  const auto digits = [](std::size_t n) {
    std::string shown = std::to_string(n);
    // Works from the right, so an insertion does not move the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (std::size_t i = shown.size(); i > 3; i -= 3) shown.insert(i - 3, ",");
    return shown;
  };
  const std::size_t mib = std::size_t{1} << 20;
  const test::PngChunk shortText = text("k", "tEXt", test::text("v"));
  const test::PngChunk privateChunk{"prVt", Bytes{1}};
  const Bytes mebibyte(mib, 'a');
  Bytes overMebibyte = mebibyte;
  overMebibyte.push_back('a');

  std::vector<ChunkLimitCase> cases;
  // 65,536 chunks in all: IHDR, 65,534 IDAT, IEND; one IDAT more.
  cases.push_back({"65,536 chunks", idatIn(65534), ""});
  {
    std::vector<test::PngChunk> chunks = idatIn(65535);
    // The offset of IEND, the 65,537th chunk, which is the one refused: 33 + 65,535 * 12 + 65,808
    // = 852,261. It is summed before chunks is moved into the case.
    std::size_t iend = 8;
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) iend += 12 + chunks[i].data.size();
    cases.push_back(
        {"65,537 chunks", std::move(chunks),
         "IEND chunk at byte " + digits(iend) + ": more than 65,536 chunks, the most rxk reads"});
  }
  cases.push_back({"512 text chunks", with(copies(512, shortText)), ""});
  cases.push_back(
      {"513 text chunks", with(copies(513, shortText)),
       "tEXt chunk \"k\" at byte 7,713: more than 512 text chunks, the most rxk reads"});
  // Text chunks of every kind count.
  cases.push_back(
      {"513 text chunks, the last one iTXt",
       with(join(copies(512, shortText), {text("k", "iTXt", test::storedZlib(test::text("v")))})),
       "iTXt chunk \"k\" at byte 7,713: more than 512 text chunks, the most rxk reads"});
  // Suggested palettes, kept as texts are: each of its own name.
  const auto palettes = [](std::size_t n) {
    std::vector<test::PngChunk> chunks;
    for (std::size_t i = 0; i < n; ++i) {
      Bytes data = test::text("p" + std::to_string(i));
      // Ends the name with a NUL, then gives the sample depth, one RGBA colour and its two-byte
      // frequency.
      data.insert(data.end(), {0, 8, 1, 2, 3, 255, 0, 1});  // 8-bit, one entry
      chunks.push_back({"sPLT", data});
    }
    return chunks;
  };
  // Both counts stand at their limit in one file that must be read, so sPLT chunks are not counted
  // as text chunks.
  cases.push_back(
      {"512 text chunks and 256 sPLT", with(join(copies(512, shortText), palettes(256))), ""});
  {
    // Names start at p0, so the 257th chunk is p256.
    const std::vector<test::PngChunk> more = palettes(257);
    cases.push_back({"257 sPLT", with(more),
                     "sPLT chunk \"p256\" at byte " + digits(lastAt(more)) +
                         ": more than 256 sPLT chunks, the most rxk reads"});
  }
  {
    // 512 + 256 + 7,424 = 8,192. Private chunks fill the rest because they add to neither the text
    // nor the sPLT count, and the one added below goes past the overall count alone.
    const std::vector<test::PngChunk> ancillary =
        join(join(copies(512, shortText), palettes(256)), copies(8192 - 768, privateChunk));
    cases.push_back({"8,192 ancillary chunks", with(ancillary), ""});
    const std::vector<test::PngChunk> more = join(ancillary, {privateChunk});
    cases.push_back({"8,193 ancillary chunks", with(more),
                     "prVt chunk at byte " + digits(lastAt(more)) +
                         ": more than 8,192 ancillary chunks, the most rxk reads"});
  }
  cases.push_back({"an ancillary chunk of 4 MiB", with({{"prVt", Bytes(4 * mib, 7)}}), ""});
  cases.push_back({"an ancillary chunk of 4 MiB and a byte",
                   with({{"prVt", Bytes(4 * mib + 1, 7)}}),
                   "prVt chunk at byte 33 holds 4,194,305 bytes, more than the 4 MiB rxk reads "
                   "of an ancillary chunk"});
  {
    // Each chunk is exactly at the limit for one, so the single byte added below exceeds the total
    // and nothing else.
    const std::vector<test::PngChunk> ancillary{{"prVt", Bytes(4 * mib, 7)},
                                                {"prVt", Bytes(4 * mib, 7)}};
    cases.push_back({"8 MiB of ancillary chunks", with(ancillary), ""});
    const std::vector<test::PngChunk> more = join(ancillary, {privateChunk});
    cases.push_back({"8 MiB of ancillary chunks and a byte", with(more),
                     "prVt chunk at byte " + digits(lastAt(more)) +
                         ": ancillary chunks of more than 8 MiB in all, the most rxk reads"});
  }
  // Each kind of compressed chunk, at what one may inflate to and a byte past.
  for (const std::string type : {"iCCP", "zTXt", "iTXt"}) {
    // Stored blocks make the stream a little longer than its content: 1 MiB takes 17 blocks and
    // 1,048,667 bytes. That is far below the 4 MiB allowed for a chunk, so what counts here is the
    // inflated size.
    cases.push_back(
        {type + " inflating to 1 MiB", with({text("note", type, test::storedZlib(mebibyte))}), ""});
    cases.push_back({type + " inflating past 1 MiB",
                     with({text("note", type, test::storedZlib(overMebibyte))}),
                     type + " chunk \"note\" at byte 33 inflates past 1 MiB, the most rxk "
                            "inflates of a chunk"});
  }
  {
    // Four chunks, each at its own limit of 1 MiB, reach the total exactly. Together they hold
    // little more than 4 MiB in the file, below the 8 MiB allowed there, so the fifth, inflating
    // to one byte, is refused for the inflated total.
    const std::vector<test::PngChunk> ancillary =
        copies(4, text("note", "zTXt", test::storedZlib(mebibyte)));
    cases.push_back({"4 MiB inflated in all", with(ancillary), ""});
    const std::vector<test::PngChunk> more =
        join(ancillary, {text("note", "zTXt", test::storedZlib(test::text("a")))});
    cases.push_back({"4 MiB inflated in all and a byte", with(more),
                     "zTXt chunk \"note\" at byte " + digits(lastAt(more)) +
                         ": compressed chunks that inflate past 4 MiB in all, the most rxk "
                         "inflates"});
  }
  // A keyword that would not print as it is stays out of the message.
  cases.push_back({"a keyword with a control character",
                   with(join(copies(512, shortText), {text("k\x1b[2J", "tEXt", Bytes{'v'})})),
                   "tEXt chunk at byte 7,713: more than 512 text chunks, the most rxk reads"});
  return cases;
}

// An empty error means the file must decode; otherwise the message must match in full, offset
// included.
TEST(PngCodecTest, ChunksAreReadWithinRxksOwnLimits) {
  for (const ChunkLimitCase& c : chunkLimitCases()) {
    SCOPED_TRACE(c.name);
    const Bytes png = test::pngOf(c.chunks);
    if (c.error.empty()) {
      // Catching the error here puts its message in the failure, and the loop goes on to the
      // remaining cases.
      try {
        const PngImage image = decodePng(png);
        EXPECT_EQ(image.width, 256u);
        EXPECT_EQ(image.pixels.size(), 256u * 256u);
      } catch (const DataError& error) {
        ADD_FAILURE() << error.what();
      }
      continue;
    }
    try {
      // The header callback fails the test if it runs, which shows the refusal comes before the
      // caller learns anything of the image.
      decodePngRows(
          png, {}, [](const PngHeader&) { ADD_FAILURE() << "a header past a limit"; },
          [](const PngRow&) {});
      // Reached when nothing was thrown.
      ADD_FAILURE() << "read past a limit";
    } catch (const DataError& error) {
      // Another exception type is not caught here and fails the test.
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

// The header is seen before any row; the rows come one by one, top to
// bottom, as decodePng would hold them.
TEST(PngCodecTest, RowsComeOneByOneAfterTheHeader) {
  const Palette palette = distinctColours(16);
  std::vector<std::uint8_t> indices(24 * 5);
  // Each row starts 9 further on, modulo 16: 0, 9, 2, 11, 4. All five differ, so rows swapped or
  // repeated would change the result.
  for (std::size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<std::uint8_t>((i * 7 + i / 24) % 16);
  const Bytes png = encodeIndexedPng({24, 5, 4, palette, indices}, {});
  const PngImage whole = decodePng(png);
  bool headerSeen = false;
  std::vector<std::uint8_t> rows;
  std::uint32_t next = 0;
  decodePngRows(
      png, {},
      [&](const PngHeader& header) {
        // Fails on a second header call as well as on a late one.
        EXPECT_FALSE(headerSeen);
        EXPECT_EQ(rows.size(), 0u);
        headerSeen = true;
        EXPECT_EQ(header.width, 24u);
        EXPECT_EQ(header.height, 5u);
        EXPECT_TRUE(header.indexed);
        EXPECT_FALSE(header.interlaced);
        EXPECT_EQ(header.palette, whole.palette);
      },
      [&](const PngRow& row) {
        EXPECT_TRUE(headerSeen);
        // Counts the calls as it compares, so the rows must be numbered from 0 without gaps; the
        // check after decoding finds missing ones at the end.
        EXPECT_EQ(row.y, next++);
        EXPECT_EQ(row.indices.size(), 24u);
        // An indexed image fills indices and leaves pixels empty.
        EXPECT_TRUE(row.pixels.empty());
        rows.insert(rows.end(), row.indices.begin(), row.indices.end());
      });
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(rows, indices);
  EXPECT_EQ(whole.indices, indices);
  // A header refused: no row at all.
  EXPECT_THROW(decodePngRows(
                   png, {}, [](const PngHeader&) { throw DataError("refused"); },
                   [](const PngRow&) { ADD_FAILURE() << "a row after a refused header"; }),
               DataError);
}

TEST(PngChunksTest, TextChunksAreAddedBeforeIendAndFoundAgain) {
  const Bytes plain = test::makePng(1, 1, 8, 0, Bytes{0, 5});
  // The second text has an empty value, which is valid and must be found again like any other.
  const std::vector<PngText> texts{{"rxk", "format=2bpp bytes=3"}, {"Comment", ""}};
  const Bytes tagged = insertTextChunks(plain, texts);
  const std::vector<test::PngChunk> chunks = test::readPngChunks(tagged);
  // IHDR, IDAT, the two texts in the order given, IEND.
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[2].type, "tEXt");
  EXPECT_EQ(chunks[3].type, "tEXt");
  EXPECT_EQ(chunks[4].type, "IEND");
  // The last text chunk, just before IEND, with the CRC of the slow definition.
  const Bytes comment = test::pngChunk("tEXt", test::text(std::string("Comment\0", 8)));
  // The chunk is 12 + 8 = 20 bytes long and IEND after it 12. Comparing raw bytes also covers the
  // length and CRC, which readPngChunks does not verify.
  EXPECT_EQ(Bytes(tagged.end() - 12 - 20, tagged.end() - 12), comment);
  EXPECT_EQ(findTextChunks(tagged), texts);
  EXPECT_EQ(decodePng(tagged).texts, texts);
  EXPECT_EQ(computePngCrc(test::text("IEND")), test::slowCrc32(test::text("IEND")));

  // A text chunk with a wrong CRC, or no keyword, is not found.
  Bytes damaged = tagged;
  // The IDAT chunk is 25 bytes too: 12 around a stream of 2 + 5 + 2 + 4. Another 8 pass the text's
  // length and type, so the r of rxk changes and the stored CRC no longer fits.
  damaged[8 + 25 + 25 + 8] ^= 1;  // after signature, IHDR and IDAT: the first text's keyword
  // One bad chunk is skipped and the search goes on to the next.
  EXPECT_EQ(findTextChunks(damaged), (std::vector<PngText>{texts[1]}));
  const Bytes noKeyword =
      test::makePng(1, 1, 8, 0, Bytes{0, 5}, {}, {{"tEXt", test::text(std::string("\0x", 2))}});
  EXPECT_TRUE(findTextChunks(noKeyword).empty());
  const Bytes nulInValue =
      test::makePng(1, 1, 8, 0, Bytes{0, 5}, {}, {{"tEXt", test::text(std::string("k\0a\0b", 5))}});
  // The first NUL ends the keyword k; a second one inside the value makes the chunk unusable as
  // text. The image still decodes, just without it.
  EXPECT_TRUE(findTextChunks(nulInValue).empty());
  EXPECT_TRUE(decodePng(nulInValue).texts.empty());
  EXPECT_TRUE(findTextChunks(test::text("not a png")).empty());
  // Without its last 12 bytes the file has no IEND to insert before.
  EXPECT_THROW(insertTextChunks(Bytes(plain.begin(), plain.end() - 12), texts), DataError);
  EXPECT_THROW(insertTextChunks(test::text("not a png"), texts), DataError);
  const PngText noName{"", "x"};
  // What the reader would not find is refused when writing.
  EXPECT_THROW(insertTextChunks(plain, {&noName, 1}), DataError);
}

// The compressed and international text chunks editors write in place of
// tEXt (ImageMagick moves a long text into zTXt): read as tEXt is, inflated;
// one that cannot be is damaged, and says why.
TEST(PngChunksTest, CompressedAndInternationalTextsAreRead) {
  // Takes a string_view so that the cases can pass an explicit length and keep the NULs in their
  // literals.
  const auto bytes = [](std::string_view s) { return test::text(std::string(s)); };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Bytes value = bytes("format=4bpp bytes=32 palette=grey");
  const Bytes stream = test::storedZlib(value);
  // Cuts into the four-byte checksum: the text is all there, yet the stream has no proper end and
  // must not be accepted.
  Bytes cutShort(stream.begin(), stream.end() - 3);
  Bytes badChecksum = stream;
  badChecksum.back() ^= 1;
  // The stream itself is whole, but a byte is left over after it, which counts as damage too.
  const Bytes trailing = join({stream, bytes("x")});
  // Three outcomes: a text found, a text reported as damaged, or neither. The last is for chunks
  // that are skipped without a report, such as an unknown method or a NUL in the value. After rxk
  // and its NUL, a zTXt has a method byte; an iTXt has flag, method, language, NUL, translated
  // keyword, NUL, where both names may be empty.
  const struct {
    const char* name;
    std::string type;
    Bytes data;
    std::optional<std::string> found;  // the value read for keyword "rxk"
    std::string damaged;               // why it is damaged; empty: it is not
  } cases[] = {
      {"zTXt", "zTXt", join({bytes(std::string_view("rxk\0\0", 5)), stream}),
       std::string("format=4bpp bytes=32 palette=grey"), ""},
      {"iTXt, plain", "iTXt", join({bytes(std::string_view("rxk\0\0\0en\0rxk\0", 13)), value}),
       std::string("format=4bpp bytes=32 palette=grey"), ""},
      {"iTXt, compressed", "iTXt", join({bytes(std::string_view("rxk\0\1\0\0\0", 8)), stream}),
       std::string("format=4bpp bytes=32 palette=grey"), ""},
      {"zTXt, an unknown method", "zTXt", join({bytes(std::string_view("rxk\0\1", 5)), stream}),
       std::nullopt, ""},
      {"iTXt, no translated keyword", "iTXt", bytes(std::string_view("rxk\0\0\0en", 8)),
       std::nullopt, ""},
      {"zTXt, a NUL in the value", "zTXt",
       join({bytes(std::string_view("rxk\0\0", 5)),
             test::storedZlib(bytes(std::string_view("a\0b", 3)))}),
       std::nullopt, ""},
      {"zTXt, cut short", "zTXt", join({bytes(std::string_view("rxk\0\0", 5)), cutShort}),
       std::nullopt, "its compressed text cannot be inflated"},
      {"zTXt, a wrong checksum", "zTXt", join({bytes(std::string_view("rxk\0\0", 5)), badChecksum}),
       std::nullopt, "its compressed text cannot be inflated"},
      {"zTXt, bytes after the stream", "zTXt",
       join({bytes(std::string_view("rxk\0\0", 5)), trailing}), std::nullopt,
       "its compressed text cannot be inflated"},
      {"iTXt, compressed, not a stream", "iTXt",
       join({bytes(std::string_view("rxk\0\1\0\0\0", 8)), value}), std::nullopt,
       "its compressed text cannot be inflated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = test::makePng(1, 1, 8, 0, Bytes{0, 5}, {}, {{c.type, c.data}});
    const std::vector<PngText> texts = findTextChunks(png);
    if (c.found) {
      EXPECT_EQ(texts, (std::vector<PngText>{{"rxk", *c.found}}));
      // Decoding the image must give the same texts as searching the file without decoding it.
      EXPECT_EQ(decodePng(png).texts, texts);
    } else {
      EXPECT_TRUE(texts.empty());
    }
    const std::vector<DamagedText> damaged = findDamagedTexts(png);
    if (c.damaged.empty()) {
      EXPECT_TRUE(damaged.empty());
    } else {
      // ASSERT, because the next lines read element 0.
      ASSERT_EQ(damaged.size(), 1u);
      EXPECT_EQ(damaged[0].keyword, "rxk");
      EXPECT_EQ(damaged[0].why, c.damaged);
    }
    // Any of them with its CRC wrong: not read, damaged for its CRC.
    Bytes wrongCrc = png;
    // A flipped bit in the CRC leaves the content as it was, so even the texts found above must
    // now be dropped.
    wrongCrc[wrongCrc.size() - 12 - 1] ^= 1;  // the text chunk's CRC, just before IEND
    EXPECT_TRUE(findTextChunks(wrongCrc).empty());
    const std::vector<DamagedText> crcDamaged = findDamagedTexts(wrongCrc);
    // One entry for a chunk, with the CRC as the reason: it takes the place of the inflating
    // error, and chunks that were skipped without a report are now reported.
    ASSERT_EQ(crcDamaged.size(), 1u);
    EXPECT_EQ(crcDamaged[0].keyword, "rxk");
    EXPECT_EQ(crcDamaged[0].why, "its CRC is wrong");
  }
}

}  // namespace
}  // namespace rxk
