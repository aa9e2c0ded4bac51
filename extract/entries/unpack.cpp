#include "extract/entries/unpack.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "extract/codec/block_decoder.h"
#include "extract/common/number_text.h"
#include "extract/entries/entry_decoding.h"
#include "extract/rom/rom_image.h"

namespace rxk {

std::string formatOffsetHex(std::int32_t offset) {
  return hexDigits(static_cast<std::uint32_t>(offset));
}

std::string outputFileName(std::size_t number, std::int32_t offset) {
  return std::to_string(number) + ")$" + formatOffsetHex(offset) + ".bin";
}

std::string defaultOutputFolder(const std::string& romPath) {
#ifdef _WIN32
  const auto slash = romPath.find_last_of("/\\");
#else
  const auto slash = romPath.find_last_of('/');
#endif
  if (slash == std::string::npos) return "GFX";
  return romPath.substr(0, slash + 1) + "GFX";
}

namespace {

using Clock = std::chrono::steady_clock;

// Decoding the next blocks while the calling thread writes the last ones:
// the two take about as long on large blocks, so running them side by side
// takes about half the time of taking turns.
//
// The decoding thread owns the image and the one decode buffer of the run,
// and copies each decoded block into a free slot of a small ring; the
// calling thread writes the slots in entry order and hands them back. At
// most kBlocksInFlight decoded blocks wait at any time, so memory stays a few
// blocks' worth whatever the number of entries. The first block that fails
// to decode ends the decoding thread; the calling thread still writes every
// block before it, then reports the failure. A failure on the calling side
// stops the decoding thread wherever it is: what it decoded ahead is dropped.
class BlockDecoderThread {
 public:
  static constexpr std::size_t kBlocksInFlight = 4;

  // The outcome of waiting for entry k's block.
  struct Block {
    std::span<const std::uint8_t> bytes;  // valid until release()
    std::optional<ContentDigest> digest;  // of `bytes`, with a hasher
    const IoError* failure = nullptr;     // or: the block failed to decode
    std::exception_ptr exception;         // or: something else went wrong in the thread
  };

  // `hasher`, if any, digests each block on the decoding thread.
  BlockDecoderThread(RomImage& rom, std::span<const std::int32_t> offsets,
                     const ContentHasher* hasher)
      : rom_(rom), offsets_(offsets), hasher_(hasher) {
    for (auto& slot : slots_)
      slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kDecodeBufferSize);
    thread_ = std::thread([this] { run(); });  // throws std::system_error if it can't start
  }

  ~BlockDecoderThread() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    slotFreed_.notify_one();
    thread_.join();
  }

  BlockDecoderThread(const BlockDecoderThread&) = delete;
  BlockDecoderThread& operator=(const BlockDecoderThread&) = delete;

  // Waits for block `index` (from 0, in order, each once), calling `onIdle`
  // every kIdleInterval of waiting.
  Block wait(std::size_t index, const IdleCallback& onIdle, Clock::time_point& lastIdle) {
    std::unique_lock lock(mutex_);
    while (decoded_ <= index && !ended_) {
      if (!onIdle) {
        blockDecoded_.wait(lock);
        continue;
      }
      if (blockDecoded_.wait_until(lock, lastIdle + kIdleInterval) == std::cv_status::timeout) {
        lock.unlock();
        onIdle();
        lastIdle = Clock::now();
        lock.lock();
      }
    }
    if (decoded_ > index) {
      const Slot& slot = slots_[index % kBlocksInFlight];
      return Block{{slot.bytes.get(), slot.size}, slot.digest, nullptr, nullptr};
    }
    // The thread has ended before this block: failure_ and exception_ stay
    // as they are from now on.
    assert(failure_ || exception_);
    return Block{{}, std::nullopt, failure_ ? &*failure_ : nullptr, exception_};
  }

  // Hands block `index`'s slot back to the decoding thread.
  void release(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      released_ = index + 1;
    }
    slotFreed_.notify_one();
  }

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::optional<ContentDigest> digest;
  };

  void run() {
    try {
      const auto buffer = std::make_unique<DecodeBuffer>();  // zeroed once, shared by all blocks
      bool ended = false;                                    // by a failure or a stop
      decodeEntries(rom_, offsets_, *buffer, [&](const DecodedEntry& entry) {
        if (entry.failure) {
          end(*entry.failure, nullptr);
          ended = true;
          return false;
        }
        {
          std::unique_lock lock(mutex_);
          slotFreed_.wait(lock, [&] { return stop_ || entry.index - released_ < kBlocksInFlight; });
          if (stop_) {
            ended = true;
            return false;
          }
        }
        // The slot is this thread's until it is published below.
        Slot& slot = slots_[entry.index % kBlocksInFlight];
        std::memcpy(slot.bytes.get(), entry.bytes.data(), entry.bytes.size());
        slot.size = entry.bytes.size();
        // Digested where the bytes are decoded, while they are at hand.
        if (hasher_) slot.digest = hasher_->digest(entry.bytes);
        {
          const std::lock_guard lock(mutex_);
          decoded_ = entry.index + 1;
        }
        blockDecoded_.notify_one();
        return true;
      });
      if (ended) return;
    } catch (...) {
      end(std::nullopt, std::current_exception());
      return;
    }
    end(std::nullopt, nullptr);
  }

  void end(std::optional<IoError> failure, std::exception_ptr exception) {
    {
      const std::lock_guard lock(mutex_);
      failure_ = std::move(failure);
      exception_ = std::move(exception);
      ended_ = true;
    }
    blockDecoded_.notify_one();
  }

  RomImage& rom_;
  const std::span<const std::int32_t> offsets_;
  const ContentHasher* hasher_;
  Slot slots_[kBlocksInFlight];

  std::mutex mutex_;
  std::condition_variable blockDecoded_;  // the calling thread waits on it
  std::condition_variable slotFreed_;     // the decoding thread waits on it
  // Guarded by mutex_:
  std::size_t decoded_ = 0;   // blocks 0 to decoded_ - 1 are in their slots
  std::size_t released_ = 0;  // blocks 0 to released_ - 1 are written
  bool stop_ = false;
  bool ended_ = false;  // the thread decodes no more: failure_ or exception_ says why, if at all
  std::optional<IoError> failure_;
  std::exception_ptr exception_;

  std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace

void unpack(FileServices& files, const ImageFile& image, const std::string& outputFolder,
            std::span<const std::int32_t> blockOffsets, const UnpackListener& listener,
            const IdleCallback& onIdle, const ContentHasher* hasher) {
  RomImage rom(files, image);  // released when the command ends, also on failure
  files.createDirectory(outputFolder);
  const std::size_t count = blockOffsets.size();
  if (count == 0) return;
  Clock::time_point lastIdle = Clock::now();

  const auto eventFor = [&](std::size_t k) {
    return UnpackEvent{UnpackEvent::Kind::kFileWritten,
                       k,
                       count,
                       blockOffsets[k - 1],
                       outputFolder + "/" + outputFileName(k, blockOffsets[k - 1]),
                       0,
                       std::nullopt,
                       std::nullopt};
  };
  const auto fail = [&](UnpackEvent& event, const IoError& error) {
    event.kind = UnpackEvent::Kind::kEntryFailed;
    event.error = error;
    if (listener) listener(event);
  };
  // Writes entry k's file and reports it; a failure is reported and thrown.
  const auto writeEntry = [&](std::size_t k, std::span<const std::uint8_t> bytes,
                              std::optional<ContentDigest> digest) {
    UnpackEvent event = eventFor(k);
    try {
      files.writeFile(event.path, bytes);
    } catch (const IoError& error) {
      fail(event, error);
      throw;
    }
    event.size = bytes.size();
    event.digest = digest;
    if (listener) listener(event);
    if (onIdle && Clock::now() - lastIdle >= kIdleInterval) {
      onIdle();
      lastIdle = Clock::now();
    }
  };

  std::optional<BlockDecoderThread> decoder;
  try {
    decoder.emplace(rom, blockOffsets, hasher);
  } catch (const std::system_error&) {
    // No thread to be had: decode and write by turns on this one.
    const auto buffer = std::make_unique<DecodeBuffer>();
    decodeEntries(rom, blockOffsets, *buffer, [&](const DecodedEntry& entry) {
      const std::size_t k = entry.index + 1;
      if (entry.failure) {
        UnpackEvent event = eventFor(k);
        fail(event, *entry.failure);
        throw *entry.failure;
      }
      writeEntry(k, entry.bytes,
                 hasher ? std::optional(hasher->digest(entry.bytes)) : std::nullopt);
      return true;
    });
    return;
  }
  for (std::size_t k = 1; k <= count; ++k) {
    const BlockDecoderThread::Block block = decoder->wait(k - 1, onIdle, lastIdle);
    if (block.exception) std::rethrow_exception(block.exception);
    if (block.failure) {
      UnpackEvent event = eventFor(k);
      fail(event, *block.failure);
      throw *block.failure;
    }
    writeEntry(k, block.bytes, block.digest);
    decoder->release(k - 1);
  }
}

}  // namespace rxk
