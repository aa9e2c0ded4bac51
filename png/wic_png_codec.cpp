// The PNG codec on Windows: the Windows Imaging Component, as the system has
// it. The component does not write tEXt chunks everywhere (Wine's does not)
// nor always report them, so the text goes around it: added to the encoded
// bytes before IEND, and found in the file's own chunk list when reading
// (png_chunks.h).
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <string>

#include "extract/common/data_error.h"
#include "png/png_chunks.h"
#include "png/png_codec.h"
#include "png/png_rows.h"

namespace rxk {
namespace {

using Microsoft::WRL::ComPtr;

// The code is printed as eight hex digits, so E_FAIL while "reading the PNG file" reads "reading
// the PNG file failed (0x80004005)". The ten characters and their terminator fit the 16-byte
// buffer.
[[noreturn]] void throwWicError(const char* doing, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  throw DataError(std::string(doing) + " failed (" + code + ")");
}

// Only codes with the failure bit set throw; S_FALSE and other success codes pass.
void check(HRESULT hr, const char* doing) {
  if (FAILED(hr)) throwWicError(doing, hr);
}

// COM for the length of one call, in whatever mode the thread already has.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    // S_FALSE, COM already running in this mode, counts as success and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE, a thread in the other mode, took no reference, so giving
    // one back here would end the COM of whoever started it.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  // A copy would uninitialize a second time for one initialization.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// Needs COM running on the thread: both callers declare their ComScope before they call this.
ComPtr<IWICImagingFactory> makeFactory() {
  ComPtr<IWICImagingFactory> factory;
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_PPV_ARGS(&factory)),
        "creating the imaging factory");
  return factory;
}

// Any depth but 1, 2 and 4 falls to the 8-bit format, so decodePngRows refuses other depths before
// it asks.
const GUID& indexedFormat(unsigned bitDepth) {
  switch (bitDepth) {
    case 1:
      return GUID_WICPixelFormat1bppIndexed;
    case 2:
      return GUID_WICPixelFormat2bppIndexed;
    case 4:
      return GUID_WICPixelFormat4bppIndexed;
    default:
      return GUID_WICPixelFormat8bppIndexed;
  }
}

// PNG stores its integers high byte first: 00 00 01 2C gives 300. The bytes are widened before
// shifting so that a top byte of 0x80 or more does not overflow a signed int.
std::uint32_t readBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned bitDepth = 0;
  unsigned colourType = 0;
  bool interlaced = false;
};

// The IHDR chunk, which PNG puts first, read from the bytes themselves: the
// component reports pixel formats, not what the file holds.
Header readHeader(std::span<const std::uint8_t> bytes) {
  // The smallest run that holds the chunk: 8 bytes of signature, 8 of length and type, 13 of data,
  // 4 of CRC, 33 in all. The length is thus at 8, the type at 12 and the data from 16 on.
  if (bytes.size() < 8 + 8 + 13 + 4 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 ||
      readBigEndian32(bytes.data() + 8) != 13)
    throw DataError("PNG header: no IHDR chunk first");
  Header header;
  header.width = readBigEndian32(bytes.data() + 16);
  header.height = readBigEndian32(bytes.data() + 20);
  header.bitDepth = bytes[24];
  header.colourType = bytes[25];
  // Offsets 26 and 27, the compression and filter methods, are passed over; 28 is the interlace
  // method, 0 for none.
  header.interlaced = bytes[28] != 0;
  return header;
}

}  // namespace

std::vector<std::uint8_t> encodeIndexedPng(const IndexedImageView& image,
                                           std::span<const PngText> texts) {
  checkIndexedImage(image);
  std::vector<std::uint8_t> rows = packIndexRows(image);
  const std::size_t stride = packedRowBytes(image.width, image.bitDepth);
  // The component takes 32-bit sizes; past this test the UINT casts of the stride and the row
  // bytes lose nothing.
  if (rows.size() > 0xFFFFFFFFu) throw DataError("PNG image too large to write");

  // Declared before the COM pointers so that it is destroyed after them: they must be released
  // while COM is still running.
  ComScope com;
  const ComPtr<IWICImagingFactory> factory = makeFactory();
  ComPtr<IStream> stream;
  // TRUE makes the stream own its memory and free it with its last reference, so the bytes are
  // copied out before the return and the handle is not freed here.
  check(CreateStreamOnHGlobal(nullptr, TRUE, &stream), "creating a stream in memory");
  {
    // This scope releases the encoder, frame and palette before the stream's memory is read.
    ComPtr<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder),
          "creating the PNG encoder");
    check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "starting the PNG encoder");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> properties;
    check(encoder->CreateNewFrame(&frame, &properties), "creating the PNG frame");
    check(frame->Initialize(properties.Get()), "starting the PNG frame");
    check(frame->SetSize(image.width, image.height), "setting the PNG size");
    WICPixelFormatGUID format = indexedFormat(image.bitDepth);
    // SetPixelFormat writes back the format it will really use, which may be only the nearest one.
    // Hence the comparison that follows: other pixels than the packed indices in `rows` would be
    // expected.
    check(frame->SetPixelFormat(&format), "setting the PNG pixel format");
    if (format != indexedFormat(image.bitDepth))
      throw DataError("the PNG encoder does not write " + std::to_string(image.bitDepth) +
                      "-bit indexed images");
    std::vector<WICColor> colours;
    // A WICColor is 0xAARRGGBB, here opaque: red 0x12, green 0x34, blue 0x56 gives 0xFF123456.
    for (const Rgb& c : image.palette)
      colours.push_back(0xFF000000u | (WICColor{c.r} << 16) | (WICColor{c.g} << 8) | c.b);
    ComPtr<IWICPalette> palette;
    check(factory->CreatePalette(&palette), "creating the PNG palette");
    check(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size())),
          "filling the PNG palette");
    check(frame->SetPalette(palette.Get()), "setting the PNG palette");
    check(frame->WritePixels(image.height, static_cast<UINT>(stride),
                             static_cast<UINT>(rows.size()), rows.data()),
          "writing the PNG pixels");
    // The frame has to be committed before the encoder, which then completes the file in the
    // stream.
    check(frame->Commit(), "finishing the PNG frame");
    check(encoder->Commit(), "finishing the PNG file");
  }

  STATSTG stat{};
  // The size comes from the stream, since the memory block behind it may be larger than what was
  // written. STATFLAG_NONAME spares a name that would have to be freed.
  check(stream->Stat(&stat, STATFLAG_NONAME), "measuring the PNG stream");
  HGLOBAL memory = nullptr;
  check(GetHGlobalFromStream(stream.Get(), &memory), "reading the PNG stream");
  const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
  const void* locked = GlobalLock(memory);
  if (locked == nullptr) throw DataError("reading the PNG stream failed");
  const auto* begin = static_cast<const std::uint8_t*>(locked);
  std::vector<std::uint8_t> png(begin, begin + size);
  GlobalUnlock(memory);
  return texts.empty() ? png : insertTextChunks(png, texts);
}

// Calls `header` once, before the first row, then `row` from top to bottom. The same vectors are
// refilled for each row: an indexed file fills `indices` and leaves `pixels` empty, any other the
// reverse.
void decodePngRows(std::span<const std::uint8_t> bytes, const PngLimits& limits,
                   const std::function<void(const PngHeader&)>& header,
                   const std::function<void(const PngRow&)>& row) {
  if (!hasPngSignature(bytes)) throw DataError("not a PNG file");
  // rxk's own limits, as on Linux; and the component checks no CRC.
  checkPngChunks(bytes);
  const Header fileHeader = readHeader(bytes);
  // Checked on the header's own numbers, so an image that is too large is refused before a decoder
  // is created.
  checkImageLimits(fileHeader.width, fileHeader.height, limits);
  if (bytes.size() > 0xFFFFFFFFu) throw DataError("PNG file too large to read");

  ComScope com;
  const ComPtr<IWICImagingFactory> factory = makeFactory();
  // The stream reads the caller's bytes in place, without a copy; they must stay unchanged until
  // the decoder is done with them.
  ComPtr<IWICStream> stream;
  check(factory->CreateStream(&stream), "creating a PNG stream");
  // The stream only reads the bytes; its interface is not const.
  check(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size())),
        "opening the PNG bytes");
  ComPtr<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoderFromStream(stream.Get(), &GUID_ContainerFormatPng,
                                         WICDecodeMetadataCacheOnDemand, &decoder),
        "reading the PNG file");
  ComPtr<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, &frame), "reading the PNG image");
  UINT width = 0;
  UINT height = 0;
  check(frame->GetSize(&width, &height), "reading the PNG size");
  // The limits were checked on the header's size, while the buffers and rectangles below use the
  // component's, so the two must agree.
  if (width != fileHeader.width || height != fileHeader.height)
    throw DataError("PNG image: its size does not match its header");

  PngHeader info;
  info.width = width;
  info.height = height;
  info.bitDepth = fileHeader.bitDepth;
  info.indexed = fileHeader.colourType == 3;
  info.interlaced = fileHeader.interlaced;
  std::vector<std::uint8_t> indices;
  std::vector<Rgba> pixels;
  if (info.indexed) {
    // Must come before indexedFormat, which would take a depth of 16 for 8.
    if (fileHeader.bitDepth != 1 && fileHeader.bitDepth != 2 && fileHeader.bitDepth != 4 &&
        fileHeader.bitDepth != 8)
      throw DataError("PNG header: indexed with bit depth " + std::to_string(fileHeader.bitDepth));
    WICPixelFormatGUID format{};
    check(frame->GetPixelFormat(&format), "reading the PNG pixel format");
    // The rows are unpacked at the file's depth below; a decoder that widened or converted them
    // would give bytes of another layout.
    if (format != indexedFormat(fileHeader.bitDepth))
      throw DataError("PNG image: the decoder gives no indices at its bit depth");
    ComPtr<IWICPalette> palette;
    check(factory->CreatePalette(&palette), "creating a PNG palette");
    check(frame->CopyPalette(palette.Get()), "reading the PNG palette");
    UINT count = 0;
    check(palette->GetColorCount(&count), "reading the PNG palette");
    if (count > 256) throw DataError("PNG palette of more than 256 colours");
    std::vector<WICColor> colours(count);
    UINT got = 0;
    check(palette->GetColors(count, colours.data(), &got), "reading the PNG palette");
    // Only the `got` entries were filled in. Each cast keeps the low 8 bits: 0x80FF2010 gives red
    // 0xFF, green 0x20, blue 0x10, alpha 0x80.
    for (UINT i = 0; i < got; ++i) {
      const WICColor c = colours[i];
      info.palette.push_back(Rgba{static_cast<std::uint8_t>(c >> 16),
                                  static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                                  static_cast<std::uint8_t>(c >> 24)});
    }
    // Sent only now because the header carries the palette, which has to be complete before the
    // first row.
    header(info);
    const std::size_t stride = packedRowBytes(width, fileHeader.bitDepth);
    std::vector<std::uint8_t> raw(stride);
    indices.resize(width);
    for (UINT y = 0; y < height; ++y) {
      // A rectangle one row high keeps the buffer at a single row. Interlaced files take this path
      // too, as CopyPixels gives finished rows whatever order the file stores them in.
      const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), 1};
      check(frame->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(raw.size()),
                              raw.data()),
            "reading the PNG pixels");
      unpackIndexRow(raw.data(), width, fileHeader.bitDepth, indices.data());
      row(PngRow{y, indices, pixels});
    }
  } else {
    header(info);
    ComPtr<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(&converter), "creating a pixel converter");
    // Grey, truecolour and 16-bit images all become 8 bits a channel with straight, not
    // premultiplied, alpha. Without dithering, equal colours stay equal. The target is not
    // indexed, so no palette is passed.
    check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "converting the PNG pixels");
    const std::size_t stride = std::size_t{width} * 4;
    std::vector<std::uint8_t> bgra(stride);
    pixels.resize(width);
    for (UINT y = 0; y < height; ++y) {
      const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), 1};
      check(converter->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(bgra.size()),
                                  bgra.data()),
            "reading the PNG pixels");
      // The converter's bytes run blue, green, red, alpha: 10 20 30 FF becomes red 30, green 20,
      // blue 10, alpha FF.
      for (std::size_t x = 0; x < pixels.size(); ++x)
        pixels[x] = Rgba{bgra[4 * x + 2], bgra[4 * x + 1], bgra[4 * x], bgra[4 * x + 3]};
      row(PngRow{y, indices, pixels});
    }
  }
}

}  // namespace rxk
