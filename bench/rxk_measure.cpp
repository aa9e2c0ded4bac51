// rxk-measure: the measurements bench/measure.sh puts side by side. Each
// prints one line, "SECONDS PEAK_RSS_KIB", for the work it names:
//   make-rom FILE [ENTRIES [BLOCK_SIZE]]  writes the built-in test image
//   unpack ROM DIR        Load ROM, then the Unpack command (timed) into DIR
//                         as rxk-cli unpack runs it: the look at the folder,
//                         the files and the folder's record
//   unpack-files ROM DIR  the same without the look and the record: the
//                         library's unpack() alone (timed)
//   floor ROM DIR         the floor Unpack is held against: the same files,
//                         decoded beforehand into one buffer, merely written
//                         from it (timed) with the same file services calls
//                         as Unpack (folder, then write-then-rename each)
//   write-files ROM DIR   the same files, decoded beforehand, merely written
//                         from memory (timed): create, one write, close
//   unpack-pread ROM DIR  Unpack with a decoder that issues one positioned
//                         system read per item (timed), its files written as
//                         Unpack writes them
//   load ROM              Load ROM (timed)
//   pack-write ROM OUT FILE...
//                         what a repack of FILE... cannot do with less: reads
//                         ROM, packs each FILE into a block (packBlock, one
//                         encoder in this one process), writes the blocks
//                         into the image at its end and the image to OUT once
//                         (write-then-rename); prints nothing, for hyperfine
//   run PROGRAM ARGS...   a whole program, its output discarded: wall time
//                         and its peak RSS
//   decode ROM fast|portable|plain|lz4 PASSES
//                         decodes every entry PASSES times in decodePasses()
//                         and prints the bytes decoded instead, for counting
//                         instructions with valgrind --tool=callgrind
//                         --toggle-collect='*decodePasses*'
#include <fcntl.h>
#include <lz4.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/rom_source.h"
#include "bench/test_rom.h"
#include "digest/xxh3_hasher.h"
#include "extract/codec/block_decoder.h"
#include "extract/codec/block_pack.h"
#include "extract/common/io_error.h"
#include "extract/entries/unpack.h"
#include "extract/entries/unpack_folder.h"
#include "extract/rom/file_services.h"
#include "extract/rom/pointer_table.h"
#include "extract/rom/rom_image.h"
#include "tests/reference_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakRssKib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

int report(Clock::duration elapsed, long rssKib) {
  std::printf("%.6f %ld\n", std::chrono::duration<double>(elapsed).count(), rssKib);
  return 0;
}

std::vector<std::int32_t> loadTable(const std::string& rom) {
  const rxk::PointerTable table = rxk::readPointerTable(rxk::systemFileServices(), rom);
  if (table.failure) throw *table.failure;
  return table.blockOffsets();
}

// The yardstick of write-files: a plain create, one write and close, none of
// the file services' write-then-rename.
void writeAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw rxk::IoError::output(errno, path, std::strerror(errno));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) throw rxk::IoError::output(errno, path, std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The whole of a file, through the file services.
std::vector<std::uint8_t> readAll(const std::string& path) {
  return *rxk::readFileUpTo(rxk::systemFileServices(), path, SIZE_MAX);
}

// What the plain decoder reads from in unpack-pread: one pread per read, so
// 1, 2 and 1 bytes of header, then each control byte, literal, pair and
// extended length on its own.
class PreadSource {
 public:
  explicit PreadSource(int fd) : fd_(fd) {}
  void readAt(std::int64_t offset, std::uint8_t* dst, std::size_t count) {
    if (offset < 0) throw rxk::IoError::fromCode(rxk::kNegativeSeek);
    if (::pread(fd_, dst, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count)) {
      throw rxk::IoError::fromCode(rxk::kReadBeyondEnd);
    }
  }

 private:
  int fd_;
};

enum class Decoder { kFast, kPortable, kPlain, kLz4 };

// The work whose instructions are counted: nothing else runs inside it.
[[gnu::noinline]] std::size_t decodePasses(const rxk::bench::BenchRom& rom,
                                           const std::vector<rxk::bench::Bytes>& lz4, Decoder which,
                                           int passes) {
  rxk::RomImage image(rom.image, rom.name);
  const auto buffer = std::make_unique<rxk::DecodeBuffer>();
  std::size_t total = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t i = 0; i < rom.entries.size(); ++i) {
      switch (which) {
        case Decoder::kFast:
          total += rxk::decodeBlock(image, rom.entries[i].offset, *buffer).size;
          break;
        case Decoder::kPortable:
          total +=
              rxk::decodeBlock(image, rom.entries[i].offset, *buffer, rxk::DecoderPath::kPortable)
                  .size;
          break;
        case Decoder::kPlain:
          total += rxk::test::referenceDecodeBlock(image, rom.entries[i].offset, *buffer).size;
          break;
        case Decoder::kLz4:
          total += static_cast<std::size_t>(LZ4_decompress_safe(
              reinterpret_cast<const char*>(lz4[i].data()), reinterpret_cast<char*>(buffer->data()),
              static_cast<int>(lz4[i].size()), static_cast<int>(buffer->size())));
          break;
      }
    }
  }
  return total;
}

int decode(const std::string& rom, const std::string& which, int passes) {
  const rxk::bench::BenchRom bench = rxk::bench::loadBenchRom(rom);
  std::vector<rxk::bench::Bytes> lz4;
  Decoder decoder = Decoder::kFast;
  if (which == "portable") {
    decoder = Decoder::kPortable;
  } else if (which == "plain") {
    decoder = Decoder::kPlain;
  } else if (which == "lz4") {
    decoder = Decoder::kLz4;
    for (const auto& entry : bench.entries) {
      const int size = static_cast<int>(entry.decoded.size());
      rxk::bench::Bytes packed(static_cast<std::size_t>(LZ4_compressBound(size)));
      const int n = LZ4_compress_default(reinterpret_cast<const char*>(entry.decoded.data()),
                                         reinterpret_cast<char*>(packed.data()), size,
                                         static_cast<int>(packed.size()));
      packed.resize(static_cast<std::size_t>(n));
      lz4.push_back(std::move(packed));
    }
  } else if (which != "fast") {
    return 2;
  }
  std::printf("%zu\n", decodePasses(bench, lz4, decoder, passes));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: rxk-measure make-rom FILE [ENTRIES [BLOCK_SIZE]]\n"
               "       rxk-measure unpack|unpack-files|floor|write-files|unpack-pread ROM DIR\n"
               "       rxk-measure load ROM\n"
               "       rxk-measure pack-write ROM OUT [FILE...]\n"
               "       rxk-measure run PROGRAM [ARGS...]\n"
               "       rxk-measure decode ROM fast|portable|plain|lz4 PASSES\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string what = argv[1];
  const std::string rom = argv[2];
  if (what == "make-rom") {
    const int entries = argc > 3 ? std::stoi(argv[3]) : 248;
    const std::size_t blockSize = argc > 4 ? std::stoul(argv[4]) : 65535;
    const rxk::bench::Bytes image = rxk::bench::makeTestRom(entries, blockSize);
    rxk::systemFileServices().writeFile(rom, image);
    return 0;
  }
  if (what == "load") {
    const auto start = Clock::now();
    const rxk::PointerTable table = rxk::readPointerTable(rxk::systemFileServices(), rom);
    const auto elapsed = Clock::now() - start;
    if (table.failure) throw *table.failure;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  if (what == "run") {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::execvp(argv[2], argv + 2);
      std::perror(argv[2]);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto elapsed = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "rxk-measure: %s failed\n", argv[2]);
      return 1;
    }
    return report(elapsed, peakRssKib(RUSAGE_CHILDREN));
  }
  if (argc < 4) return usage();
  if (what == "pack-write") {
    rxk::bench::Bytes image = readAll(rom);
    for (int i = 4; i < argc; ++i) {
      const rxk::EncodedBlock block = rxk::packBlock(readAll(argv[i]));
      image.insert(image.end(), block.bytes.begin(), block.bytes.end());
    }
    rxk::systemFileServices().writeFile(argv[3], image);
    return 0;
  }
  if (what == "decode") {
    if (argc < 5) return usage();
    const int result = decode(rom, argv[3], std::stoi(argv[4]));
    return result == 2 ? usage() : result;
  }
  const std::string dir = argv[3];
  const std::vector<std::int32_t> entries = loadTable(rom);
  if (what == "unpack") {
    std::size_t events = 0;
    rxk::FileServices& files = rxk::systemFileServices();
    const auto start = Clock::now();
    const rxk::UnpackFolderSurvey survey =
        rxk::surveyUnpackFolder(files, rom, dir, entries, nullptr);
    if (!survey.differing.empty() || !survey.others.empty()) {
      std::fprintf(stderr, "rxk-measure: %s holds other files\n", dir.c_str());
      return 1;
    }
    rxk::unpackIntoFolder(files, rom, dir, entries, nullptr, rxk::xxh3Hasher(),
                          [&](const rxk::UnpackEvent&) { ++events; });
    const auto elapsed = Clock::now() - start;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  if (what == "unpack-files") {
    std::size_t events = 0;
    const auto start = Clock::now();
    rxk::unpack(rxk::systemFileServices(), rom, dir, entries,
                [&](const rxk::UnpackEvent&) { ++events; });
    const auto elapsed = Clock::now() - start;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  if (what == "floor") {
    // Decoded as Unpack decodes them: in order, into one buffer for all,
    // up to the first block that fails.
    std::vector<std::uint8_t> all;
    std::vector<std::size_t> ends;
    {
      rxk::RomImage image(rxk::systemFileServices(), rom);
      const auto buffer = std::make_unique<rxk::DecodeBuffer>();
      try {
        for (const std::int32_t offset : entries) {
          const rxk::DecodedBlock block = rxk::decodeBlock(image, offset, *buffer);
          all.insert(all.end(), buffer->begin(), buffer->begin() + block.size);
          ends.push_back(all.size());
        }
      } catch (const rxk::IoError&) {
      }
    }
    rxk::FileServices& files = rxk::systemFileServices();
    const auto start = Clock::now();
    files.createDirectory(dir);
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= ends.size(); ++k) {
      const std::span<const std::uint8_t> bytes(all.data() + begin, ends[k - 1] - begin);
      files.writeFile(dir + "/" + rxk::outputFileName(k, entries[k - 1]), bytes);
      begin = ends[k - 1];
    }
    const auto elapsed = Clock::now() - start;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  if (what == "write-files") {
    const rxk::bench::BenchRom decoded = rxk::bench::loadBenchRom(rom);
    if (decoded.entries.size() != entries.size()) {
      std::fprintf(stderr, "rxk-measure: %s: not every entry decodes\n", rom.c_str());
      return 1;
    }
    const auto start = Clock::now();
    ::mkdir(dir.c_str(), 0777);
    for (std::size_t k = 1; k <= entries.size(); ++k) {
      const rxk::bench::Bytes& bytes = decoded.entries[k - 1].decoded;
      writeAll(dir + "/" + rxk::outputFileName(k, entries[k - 1]), bytes.data(), bytes.size());
    }
    const auto elapsed = Clock::now() - start;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  if (what == "unpack-pread") {
    rxk::FileServices& files = rxk::systemFileServices();
    const auto start = Clock::now();
    const int fd = ::open(rom.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw rxk::IoError::fromCode(rxk::kFileNotFound, rom);
    files.createDirectory(dir);
    PreadSource source(fd);
    const auto buffer = std::make_unique<rxk::DecodeBuffer>();
    for (std::size_t k = 1; k <= entries.size(); ++k) {
      const std::uint16_t size =
          rxk::test::referenceDecodeBlockFrom(source, entries[k - 1], *buffer).size;
      // Written as Unpack writes its files: only the reads differ.
      files.writeFile(dir + "/" + rxk::outputFileName(k, entries[k - 1]),
                      std::span<const std::uint8_t>(buffer->data(), size));
    }
    ::close(fd);
    const auto elapsed = Clock::now() - start;
    return report(elapsed, peakRssKib(RUSAGE_SELF));
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rxk-measure: %s\n", error.what());
    return 1;
  }
}
