// Starting another program: the arguments reach it exactly as given,
// whatever they hold, and never through a shell; a program that cannot be
// started is an error naming it. The Windows command line is held against
// the lines the C runtime takes apart into the same arguments.
#include "extract/rom/program_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/common/io_error.h"
#include "tests/argument_recorder.h"
#include "tests/rom_builder.h"

namespace rxk {
namespace {

using Arguments = std::vector<std::string>;

struct QuotingCase {
  Arguments arguments;
  std::string line;
};

TEST(WindowsCommandLine, QuotesAsTheCRuntimeReadsBack) {
  const QuotingCase cases[] = {
      {{"emu.exe"}, "emu.exe"},
      {{"emu.exe", "game.sfc"}, "emu.exe game.sfc"},
      {{"C:\\Program Files\\Emu\\emu.exe", "a"}, "\"C:\\Program Files\\Emu\\emu.exe\" a"},
      {{"C:\\emu\\emu.exe", "C:\\roms\\game.sfc"}, "C:\\emu\\emu.exe C:\\roms\\game.sfc"},
      {{"emu", ""}, "emu \"\""},
      {{"emu", "my game.sfc"}, "emu \"my game.sfc\""},
      {{"emu", "tab\there"}, "emu \"tab\there\""},
      {{"emu", "say \"hi\""}, "emu \"say \\\"hi\\\"\""},
      {{"emu", "\""}, "emu \"\\\"\""},
      {{"emu", "a\\\"b"}, "emu \"a\\\\\\\"b\""},
      {{"emu", "C:\\my roms\\"}, "emu \"C:\\my roms\\\\\""},
      {{"emu", "C:\\roms\\"}, "emu C:\\roms\\"},
      {{"emu", "a\\\\b c"}, "emu \"a\\\\b c\""},
      {{"emu", "x;y&z|w"}, "emu x;y&z|w"},
      {{"emu", "$(x) `y`"}, "emu \"$(x) `y`\""},
      {{"emu", "-rf"}, "emu -rf"},
      {{"emu", "line\nbreak"}, "emu \"line\nbreak\""},
      {{"emu", "%f"}, "emu %f"},
  };
  for (const QuotingCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(windowsCommandLine(c.arguments), c.line);
  }
}

// A line has to name a program, so an empty list or an empty first argument is refused. The C
// runtime knows no escape for a quote inside the first argument, and a NUL would end the line
// early.
TEST(WindowsCommandLine, RefusesWhatCannotBeSaid) {
  const Arguments refused[] = {
      {}, {""}, {"em\"u", "a"}, {"emu", std::string("a\0b", 3)}, {std::string("e\0mu", 4)},
  };
  for (const Arguments& arguments : refused) EXPECT_EQ(windowsCommandLine(arguments), std::nullopt);
}

TEST(ProgramStart, TheProgramGetsExactlyItsArguments) {
  test::TempDir dir;
  const std::string record = dir.file("record");
  // The recorder's own path and the record's path are part of the list, so the comparison below
  // covers the whole argument vector, an empty argument included.
  const Arguments arguments = {test::argumentRecorderPath(),
                               record,
                               "my game.sfc",
                               "say \"hi\"",
                               "a;b",
                               "$(touch pwned)",
                               "`touch pwned`",
                               "-rf",
                               "--",
                               "",
                               "*",
                               "back\\slash\\",
                               "line\nbreak",
                               "'single'"};
  const std::unique_ptr<StartedProgram> started = systemProgramStarter().start(arguments);
  ASSERT_NE(started, nullptr);
  // The record is read only after the recorder has ended, so it cannot be caught half written.
  EXPECT_EQ(started->wait(), 0);
  EXPECT_EQ(test::recordedArguments(record), arguments);
  // A shell would have run the touch commands above; the relative path looks in the test's working
  // directory.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("pwned")));
}

TEST(ProgramStart, AProgramThatCannotStartIsAnErrorNamingIt) {
  test::TempDir dir;
  const std::string plain = dir.file("not-a-program");
  test::writeFile(plain, {'h', 'i'});
  const std::string missing = dir.file("no such emulator");
  // Four ways to fail: a path with no file, a bare name found nowhere, a file that is no program,
  // and a folder.
  std::vector<Arguments> cases = {
      {missing, "game.sfc"},
      {"rxk-no-such-program-on-the-path", "game.sfc"},
      {plain},
      {dir.path().string()},
  };
#ifdef _WIN32
  // cmd.exe would read a batch file's arguments as commands: refused, also
  // by the names Windows reads as the same file.
  const std::string batch = dir.file("emu.bat");
  test::writeFile(batch, {'@', 'e', 'c', 'h', 'o'});
  // Windows ignores case and drops trailing dots and spaces, so the second name opens emu.bat as
  // well. The run.cmd file is not created here, yet the same message is expected: the refusal goes
  // by the name.
  for (const std::string& name : {batch, dir.file("EMU.BAT. "), dir.file("run.cmd")}) {
    try {
      systemProgramStarter().start(Arguments{name, "x&calc"});
      ADD_FAILURE() << name << " started";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), kProgramNotStarted);
      EXPECT_NE(std::string(error.what()).find("a batch file is run by cmd.exe"), std::string::npos)
          << error.what();
    }
  }
#endif
  for (const Arguments& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    try {
      systemProgramStarter().start(arguments);
      ADD_FAILURE() << "started";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), kProgramNotStarted);
      EXPECT_EQ(error.file(), arguments.front());
      EXPECT_NE(std::string(error.what()).find("could not be started"), std::string::npos);
    }
  }
  // No program, an empty name, and an argument that its NUL would cut short. Only the exception
  // type is checked.
  for (const Arguments& nothing :
       {Arguments{}, Arguments{""}, Arguments{"sh", std::string("a\0b", 3)}}) {
    EXPECT_THROW(systemProgramStarter().start(nothing), IoError);
  }
}

}  // namespace
}  // namespace rxk
