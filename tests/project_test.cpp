// The project file beside an image: its text written and read back to the
// same project, malformed files refused naming their line, a project for
// another image refused, and its update under the image's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "digest/sha256_digest.h"
#include "extract/common/data_error.h"
#include "extract/common/io_error.h"
#include "extract/project/project_file.h"
#include "extract/project/project_text.h"
#include "extract/rom/file_services.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using test::Bytes;

// The span points into the text without copying it, so the text must outlive it. A temporary
// passed in a call, as in parseProject(bytesOf(formatProject(project))), lives until the whole
// expression ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The digest is 00, 11, up to ff, then the same sixteen bytes again: byte 17 is 0x11 * 1. It and
// the size, 0x80000 = 524288, must stay in step with kSomeImageLine below, which tests put into
// the text they parse or expect.
ImageIdentity someImage() {
  ImageIdentity image;
  image.size = 0x80000;
  for (std::size_t i = 0; i < image.sha256.size(); ++i)
    image.sha256[i] = static_cast<std::uint8_t>(0x11 * (i % 16));
  return image;
}

const char* const kSomeImageLine =
    "image 524288 sha256 "
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

ProjectView view(TileFormat format, unsigned width, TileArrangement arrangement,
                 ViewPalette palette) {
  return ProjectView{format, width, arrangement, palette};
}

// Every kind of value the file carries.
Project fullProject() {
  Project project(someImage());
  // The palettes go in before the entries: entry 1 shows found palette 1, and a view naming a
  // found palette the project lacks is refused.
  project.addPalette({0x2C000, 16});
  project.addPalette({0x3C000, 256});
  project.setFreeRanges({{0x33000, 0x37000}, {0x7F000, 0x80000}});
  project.setEntry(1, {"Title font", "2bpp, the second row",
                       view(TileFormat::Planar2, 32, TileArrangement::k8x8,
                            {ViewPaletteSource::kFound, 0, 1, 1})});
  project.setEntry(7, {"Ünïcödé ゲーム", "", std::nullopt});
  project.setEntry(248, {"", "only a note", std::nullopt});
  // An entry with neither name nor note still counts because of its view. The view sits at the
  // limits: 4096 tiles a row, and a palette at 0x7FFFF, the image's last byte.
  project.setEntry(12, {"", "",
                        view(TileFormat::Linear8, 4096, TileArrangement::k16x16,
                             {ViewPaletteSource::kImage, 0x7FFFF, 0, 0})});
  project.setCandidate(0x38001, {"Rings", "",
                                 view(TileFormat::Planar4, 8, TileArrangement::k8x16,
                                      {ViewPaletteSource::kGrey, 0, 0, 0})});
  project.setCandidate(0x10, {});
  return project;
}

TEST(ProjectText, ReadsBackTheProjectItWrote) {
  const Project project = fullProject();
  const std::string text = formatProject(project);
  // Equality of the projects shows that nothing is lost on the way; writing the parsed project
  // again shows that the text is stable. A project with only its image line must survive too.
  EXPECT_EQ(parseProject(bytesOf(text)), project);
  EXPECT_EQ(formatProject(parseProject(bytesOf(text))), text);
  EXPECT_EQ(parseProject(bytesOf(formatProject(Project(someImage())))), Project(someImage()));
}

TEST(ProjectText, WritesTheDocumentedForm) {
  Project project(someImage());
  project.addPalette({0x2C000, 16});
  project.setFreeRanges({{0x33000, 0x37000}});
  project.setEntry(3, {"Title font", "drawn 2bpp",
                       view(TileFormat::Planar2, 32, TileArrangement::k8x8,
                            {ViewPaletteSource::kFound, 0, 1, 1})});
  project.setCandidate(0x38001, {"Rings", "",
                                 view(TileFormat::Planar4, 8, TileArrangement::k16x16,
                                      {ViewPaletteSource::kImage, 0x2C000, 0, 0})});
  project.setCandidate(0x40000, {});
  // Offsets are written as 0x and six digits, and a blank line comes before each item. What holds
  // nothing is left out: the Rings candidate has an empty note and palette row 0, so neither a
  // note line nor a row appears, and the last candidate is just its offset line.
  EXPECT_EQ(formatProject(project), std::string("rxk project 1\n") + kSomeImageLine +
                                        "\n"
                                        "palette 1 0x02C000 16\n"
                                        "free 0x033000-0x037000\n"
                                        "\n"
                                        "entry 3\n"
                                        "name Title font\n"
                                        "note drawn 2bpp\n"
                                        "view 2bpp width 32 tiles 8x8 palette found 1 row 1\n"
                                        "\n"
                                        "candidate 0x038001\n"
                                        "name Rings\n"
                                        "view 4bpp width 8 tiles 16x16 palette image 0x02C000\n"
                                        "\n"
                                        "candidate 0x040000\n");
}

TEST(ProjectText, TakesCommentsBlankLinesCrlfAndEveryOffsetForm) {
  // The reader takes more than the writer produces: CRLF line ends, a comment before the image
  // line, and offsets as $2C000, 0x37000 or decimal. 209664 is 0x33300 and 180224 is 0x2C000.
  const std::string text = std::string("rxk project 1\r\n# shared by the team\r\n\r\n") +
                           kSomeImageLine +
                           "\r\npalette 1 $2C000 16\r\nfree 209664-0x37000\r\n"
                           "entry 3\r\nview 4bpp width 16 tiles 8x8 palette image 180224\r\n";
  const Project project = parseProject(bytesOf(text));
  ASSERT_EQ(project.palettes().size(), 1u);
  EXPECT_EQ(project.palettes()[0].offset, 0x2C000);
  EXPECT_EQ(project.freeRanges(), (std::vector<ByteRange>{{0x33300, 0x37000}}));
  ASSERT_TRUE(project.entryView(3));
  EXPECT_EQ(project.entryView(3)->palette.offset, 0x2C000);
  // The view's palette lies where found palette 1 does, yet it stays an image offset and is not
  // turned into a reference to that palette.
  EXPECT_EQ(project.entryView(3)->palette.source, ViewPaletteSource::kImage);
}

struct MalformedCase {
  const char* what;
  std::string text;
  const char* message;
};

TEST(ProjectText, RefusesMalformedFilesNamingTheLine) {
  const std::string head = std::string("rxk project 1\n") + kSomeImageLine + "\n";
  const std::vector<MalformedCase> cases = {
      {"empty", "", "empty: not a project file"},
      {"another file", "JASC-PAL\n", "line 1: not a project file: it begins with 'rxk project 1'"},
      {"a newer version", "rxk project 2\n",
       "line 1: a project of version 2; this rxk reads version 1"},
      {"no image line", "rxk project 1\n\n",
       "line 2: ends before its image line ('image SIZE "
       "sha256 DIGEST')"},
      {"entry before image", "rxk project 1\nentry 1\n",
       "line 2: the image line ('image SIZE sha256 DIGEST') comes second"},
      {"short digest", "rxk project 1\nimage 5 sha256 abc\n",
       "line 2: the image's SHA-256 is 64 lower-case hexadecimal digits"},
      {"size 0",
       "rxk project 1\nimage 0 sha256 "
       "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n",
       "line 2: the image's size is a decimal number of bytes above 0"},
      {"two spaces", head + "entry  1\n",
       "line 3: words are separated by one space, with none at either end"},
      {"unknown line", head + "colour 1\n", "line 3: unknown line 'colour'"},
      {"palette numbered wrong", head + "palette 2 0x100 16\n",
       "line 3: found palettes are numbered 1, 2, ... in order: expected 1"},
      {"palette past the end", head + "palette 1 0x80000 16\n",
       "line 3: the palette's '0x80000' is no offset inside the image"},
      {"palette of no colours", head + "palette 1 0x100 0\n",
       "line 3: a palette has 1 to 256 colours"},
      {"free range backwards", head + "free 0x2000-0x1000\n",
       "line 3: '0x2000-0x1000' is no free range A-B inside the image (end exclusive, above A)"},
      {"free range past the end", head + "free 0x7F000-0x80001\n",
       "line 3: '0x7F000-0x80001' is no free range A-B inside the image (end exclusive, above "
       "A)"},
      {"palette after an entry", head + "entry 1\nname a\npalette 1 0x100 16\n",
       "line 5: palette lines come before the first entry or candidate"},
      {"entry 0", head + "entry 0\n", "line 3: an entry's number is 1 to 248"},
      {"entry 249", head + "entry 249\n", "line 3: an entry's number is 1 to 248"},
      {"entry twice", head + "entry 4\nname a\n\nentry 4\nname b\n",
       "line 6: entry 4 is given twice (first on line 3)"},
      {"empty entry", head + "entry 4\n\nentry 5\nname b\n",
       "line 3: entry 4 says nothing: no name, note or view"},
      {"name before an item", head + "name a\n",
       "line 3: a name belongs to an entry or a candidate: it follows an 'entry K' or "
       "'candidate OFFSET' line"},
      {"two names", head + "entry 1\nname a\nname b\n",
       "line 5: entry 1 has a second name (the first on line 4)"},
      {"empty name", head + "entry 1\nname\n", "line 4: an empty name: leave the line out"},
      {"name with a tab", head + "entry 1\nname a\tb\n",
       "line 4: a name holds no control characters (tabs and line breaks included)"},
      {"note not UTF-8", head + "entry 1\nnote caf\xE9\n",
       "line 4: a note is UTF-8 text, without control characters"},
      {"name ending in a space", head + "entry 1\nname a \n",
       "line 4: a name neither begins nor ends with a space"},
      {"name too long", head + "entry 1\nname " + std::string(201, 'x') + "\n",
       "line 4: a name is at most 200 bytes"},
      {"candidate past the end", head + "candidate 0x80000\n",
       "line 3: the candidate's '0x80000' is no offset inside the image"},
      {"unknown format", head + "entry 1\nview 5bpp width 16 tiles 8x8 palette grey\n",
       "line 4: unknown tile format '5bpp'"},
      {"width 0", head + "entry 1\nview 4bpp width 0 tiles 8x8 palette grey\n",
       "line 4: tiles a row must be 1 to 4096"},
      {"bad arrangement", head + "entry 1\nview 4bpp width 16 tiles 16x8 palette grey\n",
       "line 4: tiles are 8x8, 8x16 or 16x16"},
      {"no such found palette", head + "entry 1\nview 4bpp width 16 tiles 8x8 palette found 3\n",
       "line 4: no found palette 3 (the project has 0)"},
      {"grey with a row", head + "entry 1\nview 4bpp width 16 tiles 8x8 palette grey row 1\n",
       "line 4: the grey ramp has no rows"},
      {"8bpp with a row",
       head + "entry 1\nview 8bpp width 16 tiles 8x8 palette image 0x100 row 1\n",
       "line 4: a palette of 8 bits a pixel has no rows"},
      {"words left over", head + "entry 1\nview 4bpp width 16 tiles 8x8 palette image 0x100 blue\n",
       "line 4: expected 'view FORMAT width W tiles 8x8|8x16|16x16 palette grey|image OFFSET|found "
       "N [row R]'"},
      {"a long line", head + std::string(4097, '#') + "\n", "line 3: longer than 4096 bytes"},
  };
  for (const MalformedCase& c : cases) {
    try {
      parseProject(bytesOf(c.text));
      ADD_FAILURE() << c.what << ": taken";
    } catch (const DataError& error) {
      EXPECT_EQ(error.code(), kProjectInvalid) << c.what;
      EXPECT_EQ(error.text(), c.message) << c.what;
    }
  }
}

TEST(ProjectText, RefusesAFileLargerThanAnyProject) {
  // The header adds 14 bytes to kMaxProjectBytes line breaks, which puts the text just over the
  // limit. Blank lines are legal, so without the size check the complaint would be about the
  // missing image line.
  const std::string text = std::string("rxk project 1\n") + std::string(kMaxProjectBytes, '\n');
  try {
    parseProject(bytesOf(text));
    ADD_FAILURE() << "taken";
  } catch (const DataError& error) {
    EXPECT_EQ(error.text(), "more than 1 MiB, larger than any project file");
  }
}

TEST(Project, SettersRefuseWhatTheFileCannotCarry) {
  Project project(someImage());
  // True only for a DataError with kProjectInvalid; an exception of another type passes through
  // and fails the test.
  const auto refuses = [](auto change) {
    try {
      change();
      return false;
    } catch (const DataError& error) {
      return error.code() == kProjectInvalid;
    }
  };
  EXPECT_TRUE(refuses([&] { project.setEntry(0, {"a", "", std::nullopt}); }));
  EXPECT_TRUE(refuses([&] { project.setEntry(249, {"a", "", std::nullopt}); }));
  EXPECT_TRUE(refuses([&] { project.setEntry(1, {"two\nlines", "", std::nullopt}); }));
  EXPECT_TRUE(refuses([&] { project.setCandidate(0x80000, {}); }));
  EXPECT_TRUE(refuses([&] { project.setCandidate(-1, {}); }));
  EXPECT_TRUE(refuses([&] { project.addPalette({0x80000, 16}); }));
  EXPECT_TRUE(refuses([&] { project.setFreeRanges({{0x100, 0x100}}); }));
  EXPECT_TRUE(refuses([&] {
    project.setEntry(1, {"", "",
                         view(TileFormat::Planar4, 16, TileArrangement::k8x8,
                              {ViewPaletteSource::kFound, 0, 1, 0})});
  }));
  // Each refused call must leave the project as it was, the addPalette and setFreeRanges calls
  // included, so it still equals a fresh one.
  EXPECT_EQ(project, Project(someImage()));
  // An empty item removes an entry, and keeps a candidate.
  project.setEntry(5, {"a", "", std::nullopt});
  // This agrees with the text form, where an entry without name, note or view is refused but a
  // candidate line may stand alone.
  project.setEntry(5, {});
  project.setCandidate(0x100, {});
  EXPECT_TRUE(project.entries().empty());
  EXPECT_EQ(project.candidates().size(), 1u);
}

TEST(Project, PaletteOffsetsTakeTheRowIntoAccount) {
  Project project(someImage());
  project.addPalette({0x2C000, 64});
  // A row is 2 bytes for each colour of the format: 16 colours or 32 bytes at 4bpp, so row 2
  // starts 64 bytes in, at 0x2C040. The offset comes from found palette 1; the view's own offset,
  // 0, is not used.
  EXPECT_EQ(paletteOffsetOf(project, {ViewPaletteSource::kFound, 0, 1, 2}, TileFormat::Planar4),
            0x2C000 + 2 * 32);
  // Here the view's own offset counts. At 2bpp a row is 4 colours or 8 bytes, so row 1 starts at
  // 0x108.
  EXPECT_EQ(paletteOffsetOf(project, {ViewPaletteSource::kImage, 0x100, 0, 1}, TileFormat::Planar2),
            0x100 + 8);
  EXPECT_EQ(paletteOffsetOf(project, {}, TileFormat::Planar4), std::nullopt);
}

// These are well-known test messages. The last is 56 bytes: with the padding byte and the 8-byte
// length it needs 65, so it spills into a second 64-byte block, which the two short ones do not.
TEST(Sha256Digest, IsTheStandardOne) {
  const auto hex = [](const std::string& text) { return sha256Text(sha256Digest(bytesOf(text))); };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// An image file and its project beside it, in a folder of the test's own.
struct ImageFolder {
  // dir is declared first because the two paths are made from it while the members are
  // initialised, in declaration order.
  test::TempDir dir;
  std::string image = dir.file("game.rom");
  std::string project = dir.file("game.rom.rxkproj");
  explicit ImageFolder(const Bytes& bytes) { test::writeFile(image, bytes); }
  ProjectWriteRequest request() const { return {image, project}; }
};

TEST(ProjectFile, IsRefusedForAnotherImage) {
  const Bytes bytes(0x1000, 0x5A);
  Bytes sameSize = bytes;
  // One changed byte leaves the size alone, so only the digest tells this image apart; the other
  // one differs in size as well.
  sameSize[0x800] = 0x5B;
  const Bytes otherSize(0x1001, 0x5A);
  FileServices& files = systemFileServices();
  const ImageFolder folder(bytes);
  updateProject(files, folder.request(), sha256Digest, [](Project& project, auto) {
    project.setEntry(1, {"a", "", std::nullopt});
  });
  const ImageIdentity own = identifyImage(bytes, sha256Digest);
  EXPECT_EQ(loadProjectFor(files, folder.project, own, folder.image)->entry(1)->name, "a");
  for (const Bytes& other : {sameSize, otherSize}) {
    const ImageIdentity identity = identifyImage(other, sha256Digest);
    try {
      // other.rom is not on disk: the check works from the identity given, and the path serves for
      // the message, which shows its file name without the folder.
      loadProjectFor(files, folder.project, identity, folder.dir.file("other.rom"));
      ADD_FAILURE() << "taken for another image";
    } catch (const DataError& error) {
      EXPECT_EQ(error.code(), kProjectForAnotherImage);
      EXPECT_EQ(error.file(), folder.project);
      EXPECT_EQ(error.text(), "made for another image (" + describeImage(own) +
                                  "), not other.rom (" + describeImage(identity) +
                                  "); its views are not applied");
    }
  }
  EXPECT_EQ(describeImage(own).substr(0, 26),
            "4096 bytes, SHA-256 " + sha256Text(own.sha256).substr(0, 6));
}

TEST(ProjectFile, UpdateKeepsWhatIsThereAndWritesOnlyAChange) {
  const Bytes bytes(0x1000, 0x5A);
  const ImageFolder folder(bytes);
  FileServices& files = systemFileServices();
  const ProjectWriteResult first =
      updateProject(files, folder.request(), sha256Digest, [](Project& project, auto) {
        project.setEntry(2, {"b", "n", std::nullopt});
      });
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(first.written);
  // The change is given the project already on disk, so adding a candidate must not lose entry 2,
  // whose note is checked below.
  const ProjectWriteResult second =
      updateProject(files, folder.request(), sha256Digest, [](Project& project, auto) {
        project.setCandidate(0x10, {"c", "", std::nullopt});
      });
  EXPECT_FALSE(second.created);
  EXPECT_TRUE(second.written);
  EXPECT_EQ(second.project.entry(2)->note, "n");
  // A change that alters nothing leaves the file alone. That holds only where a file exists:
  // IsWrittenUnderTheImagesLock gets a new file from an empty change.
  const ProjectWriteResult third =
      updateProject(files, folder.request(), sha256Digest, [](Project&, auto) {});
  EXPECT_FALSE(third.written);
  EXPECT_EQ(parseProject(test::readFile(folder.project)), second.project);
}

TEST(ProjectFile, WritesNothingWhenTheChangeFailsOrTheImageIsAnother) {
  const ImageFolder folder(Bytes(0x1000, 0x5A));
  FileServices& files = systemFileServices();
  // 0x2000 lies outside the 0x1000-byte image, so setCandidate throws inside the change. The error
  // comes out of updateProject before the first project file is made.
  EXPECT_THROW(updateProject(files, folder.request(), sha256Digest,
                             [](Project& project, auto) { project.setCandidate(0x2000, {}); }),
               DataError);
  EXPECT_FALSE(std::filesystem::exists(folder.project));

  updateProject(files, folder.request(), sha256Digest, [](Project& project, auto) {
    project.setCandidate(0x800, {"x", "", std::nullopt});
  });
  const Bytes before = test::readFile(folder.project);
  // Same size, other bytes: the update is refused because the image itself is identified again,
  // even though the change asks for nothing.
  test::writeFile(folder.image, Bytes(0x1000, 0x00));
  EXPECT_THROW(updateProject(files, folder.request(), sha256Digest, [](Project&, auto) {}),
               DataError);
  EXPECT_EQ(test::readFile(folder.project), before);

  // Taken over: kept, for the new image.
  ProjectWriteRequest takeOver = folder.request();
  // Taking over replaces the identity in the project and keeps its contents, provided they fit:
  // candidate 0x800 lies inside the new 0x1000-byte image.
  takeOver.takeOver = true;
  const ProjectWriteResult result =
      updateProject(files, takeOver, sha256Digest, [](Project&, auto) {});
  EXPECT_TRUE(result.tookOver);
  EXPECT_EQ(result.project.candidate(0x800)->name, "x");
  EXPECT_EQ(result.project.image(), identifyImage(Bytes(0x1000, 0x00), sha256Digest));

  // A smaller image cannot hold the candidate: refused, nothing written.
  const Bytes kept = test::readFile(folder.project);
  // At 0x400 bytes the image ends before candidate 0x800. The failure is reported as a project for
  // another image, and the earlier file must stay byte for byte.
  test::writeFile(folder.image, Bytes(0x400, 0x00));
  try {
    updateProject(files, takeOver, sha256Digest, [](Project&, auto) {});
    ADD_FAILURE() << "taken over";
  } catch (const DataError& error) {
    EXPECT_EQ(error.code(), kProjectForAnotherImage);
  }
  EXPECT_EQ(test::readFile(folder.project), kept);
}

TEST(ProjectFile, IsWrittenUnderTheImagesLock) {
  const ImageFolder folder(Bytes(0x1000, 0x5A));
  FileServices& files = systemFileServices();
  ProjectWriteRequest request = folder.request();
  // This test holds the lock itself, so waiting cannot help; a short wait keeps the failure quick.
  request.lockWait = std::chrono::milliseconds(50);
  {
    // The lock belongs to the image, not to the project file, which does not exist yet, and the
    // error names the image. The end of the block releases it for the update below.
    const std::unique_ptr<FileLock> held = files.lockFile(folder.image);
    try {
      updateProject(files, request, sha256Digest,
                    [](Project& project, auto) { project.setCandidate(0x10, {}); });
      ADD_FAILURE() << "written while another holds the image's lock";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), kFileLocked);
      EXPECT_EQ(error.file(), folder.image);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.project));
  EXPECT_TRUE(updateProject(files, request, sha256Digest, [](Project&, auto) {}).written);
}

TEST(ProjectFile, SaveRefusesAnImageChangedSinceTheProjectWasMade) {
  const Bytes bytes(0x1000, 0x5A);
  const ImageFolder folder(bytes);
  FileServices& files = systemFileServices();
  Project project(identifyImage(bytes, sha256Digest));
  project.setEntry(1, {"kept", "", std::nullopt});
  // saveProject takes a whole project instead of a change, so the project's own image identity
  // must match the image on disk.
  EXPECT_TRUE(saveProject(files, folder.request(), sha256Digest, project).written);
  EXPECT_EQ(readProjectFile(files, folder.project), project);

  test::writeFile(folder.image, Bytes(0x1000, 0x00));
  project.setEntry(1, {"lost", "", std::nullopt});
  try {
    saveProject(files, folder.request(), sha256Digest, project);
    ADD_FAILURE() << "saved";
  } catch (const DataError& error) {
    // The file on disk is for the old image too.
    EXPECT_EQ(error.code(), kProjectForAnotherImage);
  }
  // Without the old file there is nothing on disk to compare with the image, so the identity
  // carried by the project has to catch the change. The code differs: kImageChangedOnDisk, in an
  // IoError.
  std::filesystem::remove(folder.project);
  try {
    saveProject(files, folder.request(), sha256Digest, project);
    ADD_FAILURE() << "saved";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), kImageChangedOnDisk);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.project));
}

TEST(ProjectFile, ReadsNothingWhereNoFileIsAndNamesAMalformedOne) {
  const test::TempDir dir;
  FileServices& files = systemFileServices();
  // A missing file is no error: it reads as no project.
  EXPECT_EQ(readProjectFile(files, dir.file("none.rxkproj")), std::nullopt);
  test::writeFile(dir.file("bad.rxkproj"), test::text("rxk project 1\nimage x\n"));
  try {
    readProjectFile(files, dir.file("bad.rxkproj"));
    ADD_FAILURE() << "read";
  } catch (const DataError& error) {
    EXPECT_EQ(std::string(error.what()),
              dir.file("bad.rxkproj") + ": line 2: expected 'image SIZE sha256 DIGEST'");
  }
  // A folder at the path is an error and must not pass for a missing file.
  EXPECT_THROW(readProjectFile(files, dir.path().string()), IoError);
  // The suffix goes after the whole name, extension kept, so game.rom and game.sfc in one folder
  // have separate projects.
  EXPECT_EQ(projectPathFor("dir/game.rom"), "dir/game.rom.rxkproj");
}

}  // namespace
}  // namespace rxk
