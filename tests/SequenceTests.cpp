// The launcher sequence against recording doubles of its stages (SequenceDoubles.cpp): every way
// out, the one message, and the cleanup that follows it, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Install.h"
#include "SequenceDoubles.h"

namespace
{
// One way out: its test name, the script that drives it, and the exact Events the run must record.
struct WayOut
{
    const char* Name;
    SequenceScript Script;
    std::vector<std::string> Events;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const WayOut& Way, std::ostream* Stream)
{
    *Stream << Way.Name;
}

const std::string Dir = "/tmp/seq/";
// The three temporary files, deleted in this order by every way out that got past
// PrepareTempPaths, even one whose first write failed.
const std::string FileCleanup[] = {"Delete " + Dir + "zlib.dll", "Delete " + Dir + "Talvorin_Setup.pak",
                                   "Delete " + Dir + "Talvorin_Setup.exe"};

// Concatenates the parts in the order given, so the expected events read as the stages that
// happened.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts)
{
    std::vector<std::string> All;
    for (const auto& Part : Parts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

const std::vector<std::string> Files(std::begin(FileCleanup), std::end(FileCleanup));
// The library is held from its write until the load has returned, the setup program from the
// writes until its start has returned.
const std::vector<std::string> Bound = {"Write " + Dir + "zlib.dll 5", "Hold " + Dir + "zlib.dll 5",
                                        "LoadLibrary " + Dir + "zlib.dll", "Close zlib.dll", "Resolve"};
// Decompress 40 bytes to 8 and expand 8. Split 3 then gives a 3-byte setup program and a 5-byte
// package. Only the setup program is held afterwards.
const std::vector<std::string> Unpacked = {"Decompress 40", "Expand 8", "Write " + Dir + "Talvorin_Setup.exe 3",
                                           "Write " + Dir + "Talvorin_Setup.pak 5",
                                           "Hold " + Dir + "Talvorin_Setup.exe 3"};
const std::vector<std::string> Run = {"RunSetupProgram holding Talvorin_Setup.exe", "Close Talvorin_Setup.exe"};
// The expanded buffer is released before the inflated one it came from: innermost first.
const std::vector<std::string> Buffers = {"Release expanded", "Release inflated"};

// Starts from the default script and applies one change. Capture-free lambdas convert to this
// function pointer.
SequenceScript With(void (*Change)(SequenceScript&))
{
    SequenceScript Script;
    Change(Script);
    return Script;
}

// A way out that fails before anything is open shows only the message. Later ways show the message
// and then undo what is open in reverse order. The two exception cases differ: every cleanup runs
// first and the generic message comes last. ExpandFails releases only "inflated" because no
// expanded block was made.
std::vector<WayOut> WaysOut()
{
    return {
        {"Success", SequenceScript{}, Join({Bound, Unpacked, Run, Buffers, {"FreeLibrary"}, Files})},
        {"NoPacket", With([](SequenceScript& S) { S.PacketFound = false; }),
         {"Show Failed to find packet: no packet section"}},
        {"NoTempDir", With([](SequenceScript& S) { S.TempPaths = false; }),
         {"Show Failed to determine location of temporary directory."}},
        {"LibraryWriteFails", With([](SequenceScript& S) { S.FailWriteOf = "zlib.dll"; }),
         Join({{"Write " + Dir + "zlib.dll 5", "Show write failed: zlib.dll"}, Files})},
        {"LibraryHoldFails", With([](SequenceScript& S) { S.FailHoldOf = "zlib.dll"; }),
         Join({{"Write " + Dir + "zlib.dll 5", "Hold " + Dir + "zlib.dll 5", "Show hold failed: zlib.dll"}, Files})},
        {"LoadFails", With([](SequenceScript& S) { S.LoadFails = true; }),
         Join({{"Write " + Dir + "zlib.dll 5", "Hold " + Dir + "zlib.dll 5", "LoadLibrary " + Dir + "zlib.dll",
                "Close zlib.dll", "Show Failed to load library: " + Dir + "zlib.dll\r\nsystem text 126"},
               Files})},
        {"EntryPointMissing", With([](SequenceScript& S) { S.ResolveFails = true; }),
         Join({Bound, {"Show One or more functions are missing from the compression library.", "FreeLibrary"},
               Files})},
        {"DecompressFails", With([](SequenceScript& S) { S.DecompressFails = true; }),
         Join({Bound, {"Decompress 40", "Show Failed to decompress packet: Compression data error"},
               {"FreeLibrary"}, Files})},
        {"ExpandFails", With([](SequenceScript& S) { S.ExpandFails = true; }),
         Join({Bound,
               {"Decompress 40", "Expand 8",
                "Show Failed to expand packet: Compressed data has an invalid signature", "Release inflated",
                "FreeLibrary"},
               Files})},
        {"OutputShorterThanSetupProgram", With([](SequenceScript& S) { S.ExpandedSize = 2; }),
         Join({Bound,
               {"Decompress 40", "Expand 8",
                "Show Failed to expand packet: Expanded data is shorter than the setup program"},
               Buffers, {"FreeLibrary"}, Files})},
        {"SetupProgramWriteFails", With([](SequenceScript& S) { S.FailWriteOf = "Talvorin_Setup.exe"; }),
         Join({Bound,
               {"Decompress 40", "Expand 8", "Write " + Dir + "Talvorin_Setup.exe 3",
                "Show write failed: Talvorin_Setup.exe"},
               Buffers, {"FreeLibrary"}, Files})},
        {"PackageWriteFails", With([](SequenceScript& S) { S.FailWriteOf = "Talvorin_Setup.pak"; }),
         Join({Bound,
               {"Decompress 40", "Expand 8", "Write " + Dir + "Talvorin_Setup.exe 3",
                "Write " + Dir + "Talvorin_Setup.pak 5", "Show write failed: Talvorin_Setup.pak"},
               Buffers, {"FreeLibrary"}, Files})},
        {"SetupProgramHoldFails", With([](SequenceScript& S) { S.FailHoldOf = "Talvorin_Setup.exe"; }),
         Join({Bound,
               {"Decompress 40", "Expand 8", "Write " + Dir + "Talvorin_Setup.exe 3",
                "Write " + Dir + "Talvorin_Setup.pak 5", "Hold " + Dir + "Talvorin_Setup.exe 3",
                "Show hold failed: Talvorin_Setup.exe"},
               Buffers, {"FreeLibrary"}, Files})},
        {"SetupProgramFails", With([](SequenceScript& S) { S.RunFails = true; }),
         Join({Bound, Unpacked, Run, {"Show start failed"}, Buffers, {"FreeLibrary"}, Files})},
        {"ExceptionInExpansion", With([](SequenceScript& S) { S.ExpandThrows = true; }),
         Join({Bound, {"Decompress 40", "Expand 8", "Release expanded", "Release inflated", "FreeLibrary"}, Files,
               {"Show Failed to initialize Setup program. An unknown error has occurred."}})},
        {"ExceptionInSetupProgram", With([](SequenceScript& S) { S.RunThrows = true; }),
         Join({Bound, Unpacked, Run, Buffers, {"FreeLibrary"}, Files,
               {"Show Failed to initialize Setup program. An unknown error has occurred."}})},
    };
}

class SequenceWayOut : public testing::TestWithParam<WayOut>
{
};

// The global script, events and sequence state are all reset before the run. Each way out must
// return 0, record exactly its events, and leave no block or hold alive.
TEST_P(SequenceWayOut, ShowsOneMessageThenRunsTheOpenCleanupsInnermostFirst)
{
    Script = GetParam().Script;
    Events.clear();
    ResetSequenceState();
    EXPECT_EQ(RunInstall(), 0);
    EXPECT_EQ(Events, GetParam().Events);
    EXPECT_EQ(LiveBlocks(), 0);
    EXPECT_EQ(LiveHolds(), 0);
}

// Test names come from WayOut::Name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(WaysOut, SequenceWayOut, testing::ValuesIn(WaysOut()),
                         [](const testing::TestParamInfo<WayOut>& Info) { return std::string(Info.param.Name); });

// After a decompress failure both buffer pointers stay null, so the buffer cleanup has nothing to
// free.
TEST(Sequence, DecompressFailureLeavesNoBlockForTheBufferCleanup)
{
    Script = SequenceScript{};
    Script.DecompressFails = true;
    Events.clear();
    ResetSequenceState();
    RunInstall();
    EXPECT_EQ(InflatedData, nullptr);
    EXPECT_EQ(ExpandedOutput, nullptr);
}
}  // namespace
