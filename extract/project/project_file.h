// The project file beside an image, IMAGE.rxkproj, read and written.
//
// The library computes no SHA-256 itself: the caller gives it one
// (digest/sha256_digest.h), as it gives Unpack its fast digest.
//
// For a window that opens an image and later saves its project:
//   const ImageIdentity identity = identifyImage(image, sha256Digest);
//   std::optional<Project> project =
//       loadProjectFor(files, projectPathFor(path), identity, path);
//   ... project->entryView(k), project->setEntry(k, item) ...
//   saveProject(files, {path, projectPathFor(path)}, sha256Digest, *project);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "extract/entries/entry_files.h"
#include "extract/project/project.h"
#include "extract/rom/file_services.h"

namespace rxk {

inline constexpr const char* kProjectSuffix = ".rxkproj";

// "game.rom.rxkproj" for "game.rom": the project beside the image.
std::string projectPathFor(const std::string& imagePath);

using Sha256Function = std::function<ImageSha256(std::span<const std::uint8_t>)>;

// The image's size and SHA-256.
ImageIdentity identifyImage(std::span<const std::uint8_t> image, const Sha256Function& sha256);

// "524288 bytes, SHA-256 9f86d0818..." as the messages show an image.
std::string describeImage(const ImageIdentity& image);

// The project at `path`, or nothing when no file is there. Throws IoError
// naming the file when it cannot be read (a folder, no permission), and
// DataError naming it when it is no project (parseProject) or larger than
// kMaxProjectBytes.
std::optional<Project> readProjectFile(FileServices& files, const std::string& path);

// Throws DataError kProjectForAnotherImage naming the project file when
// `project` was made for another image than `image` (the one at
// `imagePath`), with both images' sizes and SHA-256.
void requireProjectImage(const Project& project, const ImageIdentity& image,
                         const std::string& projectPath, const std::string& imagePath);

// readProjectFile, then requireProjectImage: the project of the image, or
// nothing when it has none at `projectPath`.
std::optional<Project> loadProjectFor(FileServices& files, const std::string& projectPath,
                                      const ImageIdentity& image, const std::string& imagePath);

struct ProjectWriteRequest {
  std::string image;    // the image's path
  std::string project;  // the project file's path (projectPathFor(image), say)
  // A project made for another image is taken over for this one (its
  // names, notes and views kept) rather than refused.
  bool takeOver = false;
  std::chrono::milliseconds lockWait = kDefaultLockWait;
  std::size_t sizeLimit = kMaxRewrittenImage;  // the largest image read
};

struct ProjectWriteResult {
  Project project;        // as written (or as it was, when nothing changed)
  bool created = false;   // there was no project file before
  bool written = false;   // false: the file already held exactly this text
  bool tookOver = false;  // the project was made for another image
};

// Changes the project of an image and writes it, all under the image's
// lock (the one writeBack takes, so that the image cannot change between
// its SHA-256 and the write): reads the image whole, the project file (none
// yet: a new project for the image; one for another image refused, unless
// request.takeOver), lets `change` change it with the image's bytes at hand,
// and writes its text through FileServices::writeFile (whole or not at all)
// when it differs from the file's. Throws IoError naming the image or the
// project file (kFileLocked, kImageTooLarge, reading and writing), DataError
// as loadProjectFor, and what `change` throws; nothing is written then.
ProjectWriteResult updateProject(
    FileServices& files, const ProjectWriteRequest& request, const Sha256Function& sha256,
    const std::function<void(Project&, std::span<const std::uint8_t> image)>& change);

// Writes `project` as the image's project, under the image's lock, when the
// image still is the one it names (IoError kImageChangedOnDisk naming the
// image otherwise) and the file on disk, if any, was made for it too (or
// request.takeOver).
ProjectWriteResult saveProject(FileServices& files, const ProjectWriteRequest& request,
                               const Sha256Function& sha256, const Project& project);

}  // namespace rxk
