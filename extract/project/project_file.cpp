/*
 * Reads the project beside an image and writes it back only when its text changed. updateProject
 * does the whole cycle: it locks the image, reads and hashes it, reads the project file if there
 * is one, settles whether that project belongs to this image, runs the caller's change and
 * compares the new text with the old bytes. saveProject is the same cycle with a change that
 * replaces the project. The private helpers add the file's path to errors raised where only bytes
 * are known.
 */
#include "extract/project/project_file.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "extract/common/data_error.h"
#include "extract/common/error_naming.h"
#include "extract/common/io_error.h"
#include "extract/common/utf8_path.h"
#include "extract/project/project_text.h"

namespace rxk {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string fileNameOf(const std::string& path) {
  return utf8String(utf8Path(path).filename());
}

// The file's bytes, or nothing when there is no file of that name.
std::optional<std::vector<std::uint8_t>> readIfThere(FileServices& files, const std::string& path) {
  std::unique_ptr<RomFile> file;
  try {
    file = files.openRom(path);
  } catch (const IoError& error) {
    // Only a missing file counts as having no project. Any other failure is thrown on, with the
    // path added when the error names no file, so an unreadable project is not mistaken for none
    // and overwritten.
    if (error.code() == kFileNotFound) return std::nullopt;
    throw error.file().empty() ? error.withFile(path) : error;
  }
  // An empty result means the file exceeds the limit, not that it is missing; that case has
  // already returned.
  std::optional<std::vector<std::uint8_t>> bytes =
      namingFile(path, [&] { return readFileUpTo(*file, kMaxProjectBytes); });
  if (!bytes)
    throw DataError(kProjectInvalid,
                    "more than " + std::to_string(kMaxProjectBytes >> 20) +
                        " MiB, larger than any project file",
                    path);
  return bytes;
}

Project parseNamed(std::span<const std::uint8_t> bytes, const std::string& path) {
  try {
    return parseProject(bytes);
  } catch (const DataError& error) {
    throw error.withFile(path);
  }
}

}  // namespace

std::string projectPathFor(const std::string& imagePath) {
  return imagePath + kProjectSuffix;
}

ImageIdentity identifyImage(std::span<const std::uint8_t> image, const Sha256Function& sha256) {
  return ImageIdentity{image.size(), sha256(image)};
}

std::string describeImage(const ImageIdentity& image) {
  return std::to_string(image.size) + " bytes, SHA-256 " + sha256Text(image.sha256);
}

std::optional<Project> readProjectFile(FileServices& files, const std::string& path) {
  const std::optional<std::vector<std::uint8_t>> bytes = readIfThere(files, path);
  if (!bytes) return std::nullopt;
  return parseNamed(*bytes, path);
}

void requireProjectImage(const Project& project, const ImageIdentity& image,
                         const std::string& projectPath, const std::string& imagePath) {
  if (project.image() == image) return;
  throw DataError(kProjectForAnotherImage,
                  "made for another image (" + describeImage(project.image()) + "), not " +
                      fileNameOf(imagePath) + " (" + describeImage(image) +
                      "); its views are not applied",
                  projectPath);
}

std::optional<Project> loadProjectFor(FileServices& files, const std::string& projectPath,
                                      const ImageIdentity& image, const std::string& imagePath) {
  std::optional<Project> project = readProjectFile(files, projectPath);
  if (project) requireProjectImage(*project, image, projectPath, imagePath);
  return project;
}

ProjectWriteResult updateProject(
    FileServices& files, const ProjectWriteRequest& request, const Sha256Function& sha256,
    const std::function<void(Project&, std::span<const std::uint8_t> image)>& change) {
  // Held until the function returns, so the hash, the read of the project file and the write all
  // happen under one lock.
  const std::unique_ptr<FileLock> lock =
      namingFile(request.image, [&] { return files.lockFile(request.image, request.lockWait); });
  const std::vector<std::uint8_t> image =
      readWholeFile(files, request.image, request.sizeLimit, kImageTooLarge);
  const ImageIdentity identity = identifyImage(image, sha256);

  ProjectWriteResult result;
  const std::optional<std::vector<std::uint8_t>> before = readIfThere(files, request.project);
  result.created = !before;
  Project project(identity);
  if (before) {
    project = parseNamed(*before, request.project);
    if (project.image() != identity) {
      // The identities differ here, so requireProjectImage throws; the code goes on only for a
      // takeover.
      if (!request.takeOver) requireProjectImage(project, identity, request.project, request.image);
      try {
        // setImage refuses when an offset, free range or view does not fit the new image. Its
        // error is rethrown with the code for another image and the project's path.
        project.setImage(identity);
      } catch (const DataError& error) {
        throw DataError(kProjectForAnotherImage,
                        "made for another image, and cannot be taken over for " +
                            fileNameOf(request.image) + ": " + error.text(),
                        request.project);
      }
      result.tookOver = true;
    }
  }
  change(project, image);
  const std::string text = formatProject(project);
  const std::span<const std::uint8_t> bytes = bytesOf(text);
  // The bytes are compared, not the projects: a hand-edited file with comments or CRLF line ends
  // is rewritten in the formatted text even when its content is equal.
  if (!before || !std::ranges::equal(*before, bytes)) {
    files.writeFile(request.project, bytes);
    result.written = true;
  }
  result.project = std::move(project);
  return result;
}

ProjectWriteResult saveProject(FileServices& files, const ProjectWriteRequest& request,
                               const Sha256Function& sha256, const Project& project) {
  return updateProject(files, request, sha256, [&](Project& onDisk, std::span<const std::uint8_t>) {
    // By now onDisk carries the identity of the image just hashed, whether it was new, matching or
    // taken over, so this comparison tells whether the image changed since `project` was made.
    if (onDisk.image() != project.image())
      throw IoError::output(kImageChangedOnDisk, request.image,
                            "the image is no longer the one the project was made for ("
                            "another program changed it); the project was not written");
    onDisk = project;
  });
}

}  // namespace rxk
