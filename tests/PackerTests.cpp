// The packer: the encoder's blocks are well-formed by a replay of their own and expand back
// exactly through the launcher's own code, the encoder finds the repeats it is there for, and the
// PackSetup command refuses bad input without leaving any file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "PacketFile.h"
#include "PacketSection.h"
#include "StubImage.h"
#include "StubImages.h"
#include "TestFolder.h"
#include "Ucs1Blocks.h"
#include "UcsEncoder.h"

namespace
{
using Ucs1Blocks::Bytes;
using Ucs1Blocks::Joined;
using Ucs1Blocks::MakeBlock;

// --- A reading of the block that does not lean on the expander --------------------------------

// Empty when Block is a well-formed ucs1 block of ExpectedOutput's bytes in the form the encoder
// promises (InputSize the whole block), else the first fault. It reads the tokens with the
// format's reader but replays them itself (references last to first, as the launcher does), so
// that it does not lean on the expander it is checking the encoder against.
std::string CheckBlock(const Bytes& Block, const Bytes& ExpectedOutput)
{
    PacketHeader Header;
    // The signature is checked first, so a block of another kind gets that reason rather than a
    // header fault.
    if (!HasExpandSignature(Block.data(), int32_t(Block.size())))
        return "no ucs1 header";
    BlockFault Fault = CheckPacketHeader(Block.data(), int32_t(Block.size()), Header);
    if (Fault != BlockFault::None)
        return BlockFaultText(Fault);
    // Widened to 64 bits so that comparing with the vector's size cannot truncate either side.
    const uint64_t OutputSize = uint64_t(Header.OutputSize);
    if (OutputSize != ExpectedOutput.size())
        return "OutputSize " + std::to_string(OutputSize) + " for " + std::to_string(ExpectedOutput.size()) + " bytes";
    // The encoder always writes InputSize as the whole block; the expander accepts bytes after
    // InputSize, so this rule binds the encoder only.
    if (uint64_t(Header.InputSize) != Block.size())
        return "InputSize is not the block's length";
    // A reference held back until every literal is in place.
    struct Copy
    {
        uint64_t Target, Source, Length;
    };
    std::vector<Copy> Copies;
    Bytes Output(size_t(OutputSize), 0);
    TokenReader Reader = StartTokens(Block.data(), Header);
    // Literals go straight to their Position; references are only collected, since their source
    // may lie in a later token's output.
    Fault = ReadTokens(
        Reader,
        [&Output](uint32_t Position, const unsigned char* Literal, uint32_t Length) {
            std::copy_n(Literal, Length, Output.begin() + long(Position));
        },
        [&Copies](uint32_t, uint32_t Position, uint32_t Length, uint32_t Distance) {
            // A reference copies from Distance bytes after itself: one at 0 with distance 2 and
            // length 2 reads bytes 2 and 3.
            Copies.push_back({Position, uint64_t(Position) + Distance, Length});
        });
    if (Fault != BlockFault::None)
        return std::string(BlockFaultText(Fault)) + " at " + std::to_string(Reader.TokenStart - Block.data());
    // Last to first: a reference's source may lie in a later reference's target, which must be
    // complete before it is read.
    for (auto Each = Copies.rbegin(); Each != Copies.rend(); ++Each)
        std::copy_n(Output.begin() + long(Each->Source), Each->Length, Output.begin() + long(Each->Target));
    if (Output != ExpectedOutput)
        return "the tokens replay to other bytes";
    return "";
}

// --- Inputs ------------------------------------------------------------------------------------

Bytes RandomBytes(size_t Size, uint32_t Seed)
{
    // Seeded, so each case sees the same bytes on every run; the same seed used twice gives
    // identical stretches, which the cases below use to make far repeats.
    std::mt19937 Generator(Seed);
    Bytes Out(Size);
    for (unsigned char& Byte : Out)
        Byte = static_cast<unsigned char>(Generator());
    return Out;
}

Bytes Repeated(const Bytes& Piece, size_t Times)
{
    Bytes Out;
    for (size_t Index = 0; Index < Times; ++Index)
        Out.insert(Out.end(), Piece.begin(), Piece.end());
    return Out;
}

Bytes Contents(const LauncherBlock& Block)
{
    return Bytes(Block.Data, Block.Data + Block.Size);
}

Bytes FileBytes(const std::string& Path)
{
    Bytes Contents;
    std::string ErrorText;
    EXPECT_TRUE(ReadWholeFile(Path, Contents, ErrorText)) << ErrorText;
    return Contents;
}

struct RoundTripCase
{
    const char* Name;
    std::function<Bytes()> Setup;
    std::function<Bytes()> Package;
};

const std::vector<RoundTripCase>& RoundTripCases()
{
    // Built once for the program's life; each input is made by a lambda only when its case runs.
    // In "far repeat across the split" the setup program's first 50,000 bytes return 500,000 bytes
    // later, far beyond deflate's 32 KiB window, and "one long run" is 3 MiB of zeros.
    static const std::vector<RoundTripCase> Cases = {
        {"one byte, empty package", [] { return Bytes{0x4D}; }, [] { return Bytes{}; }},
        {"one byte each", [] { return Bytes{0x4D}; }, [] { return Bytes{0x5A}; }},
        {"shorter than a hashed stretch", [] { return Bytes(15, 'a'); }, [] { return Bytes{'b'}; }},
        {"random", [] { return RandomBytes(70000, 1); }, [] { return RandomBytes(130000, 2); }},
        {"one long run", [] { return Bytes{1}; }, [] { return Bytes(3 << 20, 0); }},
        {"runs of many lengths",
         [] {
             Bytes Out;
             for (size_t Length = 1; Length < 5000; Length = Length * 3 / 2 + 1)
                 Out.insert(Out.end(), Length, static_cast<unsigned char>(Length));
             return Out;
         },
         [] { return Bytes(70000, 0xFF); }},
        {"far repeat across the split",
         [] { return Joined({RandomBytes(50000, 3), RandomBytes(200000, 4)}); },
         [] { return Joined({RandomBytes(300000, 5), RandomBytes(50000, 3)}); }},
        {"near repeats", [] { return Repeated(RandomBytes(5000, 6), 40); }, [] { return RandomBytes(100, 7); }},
        {"short period", [] { return Repeated(Bytes{'x', 'y', 'z'}, 100000); }, [] { return Bytes{'x'}; }},
        {"repeat ending the input", [] { return RandomBytes(40000, 8); },
         [] { return Joined({RandomBytes(60000, 9), RandomBytes(40000, 8)}); }},
        // At most its first 2 MiB, which keeps the sanitizer build's much larger binary quick.
        {"this test program",
         [] {
             // /proc/self/exe is this test binary: real machine code, with the repeats a program
             // holds.
             Bytes Program = FileBytes("/proc/self/exe");
             Program.resize(std::min<size_t>(Program.size(), 2 << 20));
             return Program;
         },
         [] { return RandomBytes(1000, 10); }},
    };
    return Cases;
}

// Besides the tuned encoder, one that takes every repeat it can find, so that references chain
// through each other far more often than they would on real data.
Ucs1EncoderTuning Greedy()
{
    Ucs1EncoderTuning Tuning;
    Tuning.MinLength = 16;
    Tuning.AnchorSpacing = 1;
    Tuning.ModelDeflate = false;
    return Tuning;
}

TEST(PackerRoundTrip, TableOfInputs)
{
    for (const RoundTripCase& Case : RoundTripCases())
    {
        SCOPED_TRACE(Case.Name);
        const Bytes Setup = Case.Setup();
        // The launcher's output is the setup program followed by the package.
        const Bytes Expanded = Joined({Setup, Case.Package()});

        for (const Ucs1EncoderTuning& Tuning : {Ucs1EncoderTuning{}, Greedy()})
        {
            // Both tunings must give blocks that the independent replay accepts.
            const Bytes Block = EncodeUcs1(Expanded.data(), Expanded.size(), Tuning);
            EXPECT_EQ(CheckBlock(Block, Expanded), "");
        }

        Bytes Stored;
        PackFigures Figures;
        std::string ErrorText;
        ASSERT_TRUE(PackExpandedOutput(Expanded, Stored, Figures, ErrorText)) << ErrorText;
        // After the 4-byte inflated size, 0x78 0xDA is the zlib header of deflate at its highest
        // compression level.
        EXPECT_EQ(Stored[4], 0x78);
        EXPECT_EQ(Stored[5], 0xDA);
        EXPECT_EQ(Figures.StoredSize, Stored.size());

        Bytes Block;
        LauncherBlock Output;
        // The stored packet goes back through the inflate stage, then the block goes through the
        // launcher's expander: the launcher's own two-stage path.
        ASSERT_TRUE(InflateStoredPacket(Stored.data(), Stored.size(), Block, ErrorText)) << ErrorText;
        // The recorded figure must be the length of the block that inflating gives.
        EXPECT_EQ(Block.size(), Figures.InflatedSize);
        EXPECT_EQ(CheckBlock(Block, Expanded), "");
        ASSERT_TRUE(ExpandBlock(Block.data(), Block.size(), Output, ErrorText)) << ErrorText;
        // Compared with == inside EXPECT_TRUE, so a mismatch is reported without gtest printing
        // both byte vectors.
        EXPECT_TRUE(Contents(Output) == Expanded);
    }
}

// Many small inputs stitched from copies of their own earlier parts, so that repeats overlap,
// nest and touch the ends in every way; only the block's form and replay are checked.
TEST(PackerRoundTrip, StitchedInputsStayWellFormed)
{
    // Seed 11 gives the same 300 inputs on every run.
    std::mt19937 Generator(11);
    for (int Round = 0; Round < 300; ++Round)
    {
        // Up to 63 random bytes to start, then growth to a target below 6000 bytes.
        Bytes Input = RandomBytes(Generator() % 64, uint32_t(Generator()));
        const size_t Target = Generator() % 6000;
        while (Input.size() < Target)
        {
            // One time in three, or while there is nothing to copy, one byte from a four-letter
            // alphabet; otherwise a copy of up to 200 bytes of what is already there, cut at the
            // input's end.
            if (Generator() % 3 == 0 || Input.empty())
                Input.push_back(static_cast<unsigned char>(Generator() % 4));
            else
            {
                const size_t From = Generator() % Input.size();
                const size_t Length = std::min<size_t>(Generator() % 200 + 1, Input.size() - From);
                Input.insert(Input.end(), Input.begin() + long(From), Input.begin() + long(From + Length));
            }
        }
        for (const Ucs1EncoderTuning& Tuning : {Ucs1EncoderTuning{}, Greedy()})
        {
            const Bytes Block = EncodeUcs1(Input.data(), Input.size(), Tuning);
            const std::string Fault = CheckBlock(Block, Input);
            // ASSERT stops at the first bad round and names it, with the input's size, so that it
            // can be rebuilt.
            ASSERT_EQ(Fault, "") << "round " << Round << ", " << Input.size() << " bytes";
            LauncherBlock Output;
            std::string ErrorText;
            ASSERT_TRUE(ExpandBlock(Block.data(), Block.size(), Output, ErrorText)) << ErrorText;
            ASSERT_TRUE(Contents(Output) == Input) << "round " << Round;
        }
    }
}

// The point of the encoder: repeats out of deflate's reach become references, so the packet is
// far smaller than deflate alone makes it; one long run costs a handful of tokens.
TEST(PackerEncoder, TakesWhatDeflateCannotSee)
{
    struct Case
    {
        const char* Name;
        Bytes Input;
        double MostOfDeflateAlone;
    };
    // The chunk is 300,000 random bytes, so every repeat of it lies at least 300,000 bytes back,
    // beyond deflate's 32 KiB window. Two copies with 100,000 bytes between them must cost under
    // 80 % of deflate alone, four copies under 30 %, and 8 MiB of zeros under 5 %.
    const Bytes Chunk = RandomBytes(300000, 12);
    const std::vector<Case> Cases = {
        {"a chunk far apart twice", Joined({Chunk, RandomBytes(100000, 13), Chunk}), 0.80},
        {"a chunk four times", Repeated(Chunk, 4), 0.30},
        {"one long run", Bytes(8 << 20, 0), 0.05},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        Bytes DeflateAlone, Packed;
        PackFigures Figures;
        std::string ErrorText;
        // Deflate alone is the baseline that each case's share is taken of.
        ASSERT_TRUE(DeflateBlock(Each.Input, DeflateAlone, ErrorText)) << ErrorText;
        ASSERT_TRUE(PackExpandedOutput(Each.Input, Packed, Figures, ErrorText)) << ErrorText;
        EXPECT_LT(double(Packed.size()), Each.MostOfDeflateAlone * double(DeflateAlone.size()));
    }
}

TEST(PackerEncoder, ReportsProgressUpToTheWholeInput)
{
    // 3 MiB: Done never falls, Total is the whole input on every call, the last call reports all
    // of it, and at least two calls come.
    const Bytes Input = RandomBytes(3 << 20, 14);
    size_t Last = 0, Calls = 0;
    bool Rising = true;
    EncodeUcs1(Input.data(), Input.size(), [&](size_t Done, size_t Total) {
        Rising = Rising && Done >= Last && Total == Input.size();
        Last = Done;
        ++Calls;
    });
    EXPECT_TRUE(Rising);
    EXPECT_EQ(Last, Input.size());
    EXPECT_GE(Calls, 2u);
}

// --- Reading packets and blocks ----------------------------------------------------------------

Bytes Packed(const Bytes& Expanded)
{
    // EXPECT rather than ASSERT, since an ASSERT cannot return a value from a function; after a
    // failure the test goes on with what was stored.
    Bytes Stored;
    PackFigures Figures;
    std::string ErrorText;
    EXPECT_TRUE(PackExpandedOutput(Expanded, Stored, Figures, ErrorText)) << ErrorText;
    return Stored;
}

TEST(PackerPacket, DamagedPacketsAreRefused)
{
    // The same seed twice: the second 5000 bytes repeat the first, so the block holds a reference.
    const Bytes Good = Packed(Joined({RandomBytes(5000, 15), RandomBytes(5000, 15)}));
    struct Case
    {
        const char* Name;
        std::function<void(Bytes&)> Damage;
        const char* Mentions;
    };
    // Packet[0] is the lowest byte of the little-endian inflated size and Packet[3] the highest:
    // 0x80 there makes the size negative, and 0x7F makes it at least 0x7F000000 = 2,130,706,432.
    // The packer refuses both a larger recorded size and bytes after the stream, which the
    // launcher's inflate stage takes (see InflateTests.cpp).
    const std::vector<Case> Cases = {
        {"cut short", [](Bytes& Packet) { Packet.resize(Packet.size() - 3); }, "cut short"},
        {"bytes after the stream", [](Bytes& Packet) { Packet.push_back(0); }, "after its zlib stream"},
        {"size one too large", [](Bytes& Packet) { ++Packet[0]; }, "not its recorded"},
        {"size one too small", [](Bytes& Packet) { --Packet[0]; }, "more than its recorded"},
        {"negative size", [](Bytes& Packet) { Packet[3] = 0x80; }, "negative"},
        {"only a size", [](Bytes& Packet) { Packet.resize(4); }, "too short"},
        {"size beyond what deflate can hold", [](Bytes& Packet) { Packet[3] = 0x7F; }, "can hold"},
        {"checksum damaged", [](Bytes& Packet) { Packet.back() ^= 1; }, "corrupt"},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        Bytes Packet = Good;
        Each.Damage(Packet);
        Bytes Block;
        std::string ErrorText;
        EXPECT_FALSE(InflateStoredPacket(Packet.data(), Packet.size(), Block, ErrorText));
        // Each refusal must name its cause; Mentions is a part of the expected text.
        EXPECT_NE(ErrorText.find(Each.Mentions), std::string::npos) << ErrorText;
    }
}

TEST(PackerPacket, SummaryCountsTokens)
{
    // 41 42 41 42 41 42: two references of 2 bytes, each reading the two bytes after it, then
    // the literal "AB".
    const Bytes Block = MakeBlock(6, 2, {0x05, 0x02, 0x05, 0x02, 0x04, 0x41, 0x42});
    BlockSummary Summary;
    std::string ErrorText;
    ASSERT_TRUE(SummariseBlock(Block.data(), Block.size(), Summary, ErrorText)) << ErrorText;
    EXPECT_EQ(Summary.OutputSize, 6);
    // 23 is the 16-byte header plus seven token bytes.
    EXPECT_EQ(Summary.InputSize, 23);
    EXPECT_EQ(Summary.Literals.Count, 1u);
    EXPECT_EQ(Summary.Literals.Bytes, 2u);
    EXPECT_EQ(Summary.References.Count, 2u);
    // Four reference bytes are 2 + 2 copied; the nearest and furthest distances are both 2.
    EXPECT_EQ(Summary.References.Bytes, 4u);
    EXPECT_EQ(Summary.References.ShortestLength, 2u);
    EXPECT_EQ(Summary.References.NearestDistance, 2u);
    EXPECT_EQ(Summary.References.FurthestDistance, 2u);
}

TEST(PackerPacket, SummaryRefusesMalformedBlocks)
{
    struct Case
    {
        const char* Name;
        Bytes Block;
    };
    const std::vector<Case> Cases = {
        {"source overlaps target", MakeBlock(4, 1, {0x05, 0x01, 0x04, 'a', 'b'})},
        {"source past the output", MakeBlock(4, 1, {0x05, 0x03, 0x04, 'a', 'b'})},
        {"too few references counted", MakeBlock(6, 1, {0x05, 0x02, 0x05, 0x02, 0x04, 'a', 'b'})},
        {"lengths short of OutputSize", MakeBlock(3, 0, {0x04, 'a', 'b'})},
        {"literal past the block", MakeBlock(4, 0, {0x08, 'a', 'b'})},
        {"six-byte integer", MakeBlock(1, 0, {0x82, 0x80, 0x80, 0x80, 0x80, 0x00, 'a'})},
        {"fifth byte too large", MakeBlock(1, 0, {0x82, 0x80, 0x80, 0x80, 0x10, 'a'})},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        BlockSummary Summary;
        std::string ErrorText;
        // Each block breaks one rule that the expansion also refuses; a refusal must come with a
        // text.
        EXPECT_FALSE(SummariseBlock(Each.Block.data(), Each.Block.size(), Summary, ErrorText));
        EXPECT_FALSE(ErrorText.empty());
    }
}

// PackSetup info reads blocks with SummariseBlock, the launcher expands them with ExpandPacket:
// the two must take and refuse the same blocks, or info does not say what the launcher will do.
TEST(PackerPacket, SummaryTakesExactlyWhatTheExpansionTakes)
{
    using Ucs1Blocks::Literal;
    using Ucs1Blocks::Reference;
    // Reference(Length, Distance) and Literal build the tokens that the other tests write as raw
    // bytes; this is the worked example again.
    const Bytes Example = MakeBlock(6, 2, Joined({Reference(2, 2), Reference(2, 2), Literal({'A', 'B'})}));
    struct Case
    {
        const char* Name;
        Bytes Block;
    };
    const std::vector<Case> Cases = {
        {"worked example", Example},
        {"bytes after InputSize", Joined({Example, {0xDE, 0xAD}})},
        {"empty output", MakeBlock(0, 0, {})},
        {"zero-length reference anywhere", MakeBlock(2, 1, Joined({Reference(0, 99), Literal({'a', 'b'})}))},
        {"no signature", Bytes(Example.begin() + 1, Example.end())},
        {"header cut", Bytes(Example.begin(), Example.begin() + 12)},
        {"InputSize past the block", MakeBlock(2, 0, Literal({'a', 'b'}), 40)},
        {"more output than the stream describes", MakeBlock(1 << 20, 0, Literal({'a', 'b'}))},
        {"more references than the stream holds", MakeBlock(4, 100, Joined({Reference(2, 2), Literal({'a', 'b'})}))},
        {"source overlaps target", MakeBlock(4, 1, Joined({Reference(2, 1), Literal({'a', 'b'})}))},
        {"source past the output", MakeBlock(4, 1, Joined({Reference(2, 3), Literal({'a', 'b'})}))},
        {"literal past InputSize", MakeBlock(4, 0, {0x08, 'a', 'b'})},
        {"tokens short of OutputSize", MakeBlock(5, 0, Literal({'a', 'b'}))},
        {"a reference more than counted",
         MakeBlock(6, 1, Joined({Reference(2, 2), Reference(2, 2), Literal({'a', 'b'})}))},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        BlockSummary Summary;
        std::string SummaryText, ExpandText;
        LauncherBlock Output;
        const bool Summarised = SummariseBlock(Each.Block.data(), Each.Block.size(), Summary, SummaryText);
        // Both must take or refuse each block alike, and SummariseBlock must give a text exactly
        // when it refuses.
        EXPECT_EQ(Summarised, ExpandBlock(Each.Block.data(), Each.Block.size(), Output, ExpandText))
            << SummaryText << " / " << ExpandText;
        EXPECT_EQ(SummaryText.empty(), Summarised);
    }
}

TEST(PackerPacket, SizesHeaderHasTheAssemblerFriendlyForm)
{
    // The stored size and the split offset, which is the setup program's length, each as a #define
    // line under a C comment.
    EXPECT_EQ(SizesHeaderText(4208941, 956416), "/* Written by PackSetup for the packet beside it. */\n"
                                                "#define PACKED_STORED_SIZE 4208941\n"
                                                "#define PACKED_SETUP_SPLIT_OFFSET 956416\n");
}

// --- The command -------------------------------------------------------------------------------

struct CommandResult
{
    // Stays -1 when the child could not be waited for or did not exit normally.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs PackSetup with its standard output in a file of the folder, and its standard error too
// unless ErrorTo is given (a terminal, say; Err is then left empty); with AddressSpaceLimit,
// under that limit on its address space.
CommandResult RunPackSetup(const TestFolder& Folder, const std::vector<std::string>& Arguments,
                           const std::string& ErrorTo = "", rlim_t AddressSpaceLimit = 0)
{
    std::vector<std::string> Words{PACK_SETUP_PATH};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    // Argv points into the strings of Words, which must stay unchanged until execv has copied
    // them.
    std::vector<char*> Argv;
    for (std::string& Word : Words)
        Argv.push_back(Word.data());
    Argv.push_back(nullptr);

    // Both streams go to files of the folder that are removed after reading, unless ErrorTo names
    // where standard error goes.
    const std::string OutPath = Folder / "command.out", ErrPath = ErrorTo.empty() ? Folder / "command.err" : ErrorTo;
    CommandResult Result;
    // Between fork and execv the child only opens, redirects, sets the limit and executes. Each
    // failure ends it with _exit, so no gtest handler or test code runs a second time in the
    // child.
    const pid_t Child = fork();
    if (Child == 0)
    {
        const int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 120 and 121 mark a failed redirection or a failed exec, statuses that no test expects of
        // PackSetup.
        if (Out < 0 || Err < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0)
            _exit(120);
        if (AddressSpaceLimit != 0)
        {
            // Soft and hard limit alike, set only in the child, so the test program keeps its own
            // address space.
            const rlimit Limit{AddressSpaceLimit, AddressSpaceLimit};
            setrlimit(RLIMIT_AS, &Limit);
        }
        execv(Argv[0], Argv.data());
        _exit(121);
    }
    int Status = 0;
    if (Child > 0 && waitpid(Child, &Status, 0) == Child)
        Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Out = ReadFileText(OutPath);
    // Removed at once so the folder listings that tests compare show only what PackSetup left.
    std::filesystem::remove(OutPath);
    if (ErrorTo.empty())
    {
        Result.Err = ReadFileText(ErrPath);
        std::filesystem::remove(ErrPath);
    }
    return Result;
}

void WriteBytes(const std::string& Path, const Bytes& Contents)
{
    WriteFileText(Path, std::string(Contents.begin(), Contents.end()));
}

// The number after "Label" on its own line of Text, or -1.
long long FigureAfter(const std::string& Text, const std::string& Label)
{
    std::istringstream Lines(Text);
    std::string Line;
    while (std::getline(Lines, Line))
        if (Line.rfind(Label, 0) == 0)
            return std::stoll(Line.substr(Label.size()));
    return -1;
}

std::vector<std::string> FolderEntries(const TestFolder& Folder)
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path))
        Names.push_back(Entry.path().filename().string());
    // Sorted, so two listings compare equal whatever order the directory gives.
    std::sort(Names.begin(), Names.end());
    return Names;
}

TEST(PackSetupCommand, PackUnpackAndInfoAgree)
{
    TestFolder Folder;
    // PackSetup's own binary serves as a setup program of real machine code.
    const Bytes Setup = FileBytes(PACK_SETUP_PATH);
    // The setup program sits between two copies of the same 40,000 random bytes, so the encoder
    // has both stretches to turn into references.
    const Bytes Package = Joined({RandomBytes(40000, 16), Setup, RandomBytes(40000, 16)});
    WriteBytes(Folder / "Setup.bin", Setup);
    WriteBytes(Folder / "Package.bin", Package);

    const CommandResult Pack = RunPackSetup(Folder, {"pack", Folder / "Setup.bin", Folder / "Package.bin", "-o",
                                                     Folder / "Setup.packet", "--header", Folder / "Sizes.h"});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;
    const std::string Packet = ReadFileText(Folder / "Setup.packet");
    // The split offset is the setup program's length, where it ends in the output.
    EXPECT_EQ(FigureAfter(Pack.Out, "SetupSplitOffset:"), (long long)Setup.size());
    EXPECT_EQ(FigureAfter(Pack.Out, "Stored size:"), (long long)Packet.size());
    // The header written with --header holds the packet's real size and the split.
    EXPECT_EQ(ReadFileText(Folder / "Sizes.h"), SizesHeaderText(Packet.size(), Setup.size()));

    const CommandResult Unpack = RunPackSetup(Folder, {"unpack", Folder / "Setup.packet", "-o", Folder / "Out.bin"});
    ASSERT_EQ(Unpack.ExitCode, 0) << Unpack.Err;
    // Unpack gives the setup program followed by the package.
    EXPECT_TRUE(FileBytes(Folder / "Out.bin") == Joined({Setup, Package}));

    const CommandResult Info = RunPackSetup(Folder, {"info", Folder / "Setup.packet"});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    const long long OutputSize = FigureAfter(Info.Out, "OutputSize:");
    EXPECT_EQ(OutputSize, (long long)(Setup.size() + Package.size()));
    EXPECT_EQ(FigureAfter(Info.Out, "Stored size:"), (long long)Packet.size());
    // info's InflatedSize and InputSize both equal pack's inflated size: the block is exactly
    // InputSize bytes long, with nothing after it.
    EXPECT_EQ(FigureAfter(Info.Out, "InflatedSize:"), FigureAfter(Pack.Out, "Inflated size:"));
    EXPECT_EQ(FigureAfter(Info.Out, "InputSize:"), FigureAfter(Pack.Out, "Inflated size:"));
    // "Literals: N tokens, B bytes" and the same for references: the bytes make the output, and
    // the setup program copied into the package must have become references.
    const auto BytesOf = [&](const std::string& Label) {
        // Finds the label and reads the number after its first ", ", the byte count.
        const std::string Line = Info.Out.substr(Info.Out.find(Label));
        return std::stoll(Line.substr(Line.find(", ") + 2));
    };
    EXPECT_EQ(BytesOf("Literals:") + BytesOf("References:"), OutputSize);
    EXPECT_GT(FigureAfter(Info.Out, "ReferenceCount:"), 0);
    EXPECT_GE(BytesOf("References:"), (long long)Setup.size());
}

// unpack and info say what the launcher will do with a packet: they take what its two stages
// take (also what PackSetup would not have written) and refuse what they refuse, with the
// launcher's reason.
TEST(PackSetupCommand, UnpackAndInfoTakeWhatTheLauncherTakes)
{
    using Ucs1Blocks::Literal;
    using Ucs1Blocks::Reference;
    // 6000 random bytes, then the same 100 bytes fifty times, so the block holds references.
    const Bytes Expanded = Joined({RandomBytes(6000, 20), Repeated(RandomBytes(100, 21), 50)});
    const Bytes Good = Packed(Expanded);
    Bytes Block;
    std::string ErrorText;
    // The inflated block, kept so variants of it can be wrapped in packets of their own.
    ASSERT_TRUE(InflateStoredPacket(Good.data(), Good.size(), Block, ErrorText)) << ErrorText;
    // Wraps any block in a packet, so blocks that PackSetup would never write still reach unpack
    // and info.
    const auto Deflated = [](const Bytes& Inflated) {
        Bytes Stored;
        std::string Text;
        EXPECT_TRUE(DeflateBlock(Inflated, Stored, Text)) << Text;
        return Stored;
    };
    // The good packet with only its recorded inflated size replaced.
    const auto WithInflatedSize = [&Good](uint32_t Size) {
        Bytes Packet = Good;
        StoreLittleEndian32(Packet.data(), Size);
        return Packet;
    };
    Bytes ChecksumDamaged = Good;
    ChecksumDamaged.back() ^= 1;
    struct Case
    {
        const char* Name;
        Bytes Packet;
        bool Taken;
        const char* Mentions;  // in a refusal
    };
    // A recorded size 10 past what the stream fills is taken, one short is refused with zlib's
    // buffer error, and bytes after the stream or after InputSize are taken: each as the
    // launcher's own stages do.
    const std::vector<Case> Cases = {
        {"as packed", Good, true, ""},
        {"bytes after the zlib stream", Joined({Good, {'t', 'a', 'i', 'l'}}), true, ""},
        {"InflatedSize beyond what the stream fills", WithInflatedSize(uint32_t(Block.size() + 10)), true, ""},
        {"bytes after InputSize", Deflated(Joined({Block, {0xDE, 0xAD}})), true, ""},
        {"InflatedSize one short", WithInflatedSize(uint32_t(Block.size() - 1)), false, "Compression buffer error"},
        {"checksum damaged", ChecksumDamaged, false, "Compression data error"},
        {"source overlaps its target", Deflated(MakeBlock(4, 1, Joined({Reference(2, 1), Literal({'a', 'b'})}))),
         false, "a reference's source overlaps its target"},
    };
    TestFolder Folder;
    const std::string Packet = Folder / "Setup.packet", Out = Folder / "Out.bin";
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        WriteBytes(Packet, Each.Packet);
        const CommandResult Unpack = RunPackSetup(Folder, {"unpack", Packet, "-o", Out});
        const CommandResult Info = RunPackSetup(Folder, {"info", Packet});
        if (Each.Taken)
        {
            EXPECT_EQ(Unpack.ExitCode, 0) << Unpack.Err;
            // Out is read only when unpack succeeded, so a failed unpack is reported once, not
            // again as an unreadable file.
            EXPECT_TRUE(Unpack.ExitCode != 0 || FileBytes(Out) == Expanded);
            EXPECT_EQ(Info.ExitCode, 0) << Info.Err;
            // -1 is FigureAfter's result when info failed and printed nothing.
            EXPECT_EQ(FigureAfter(Info.Out, "OutputSize:"), Info.ExitCode == 0 ? (long long)Expanded.size() : -1);
            // Removed, so the next case starts without Out.
            std::filesystem::remove(Out);
        }
        else
        {
            EXPECT_EQ(Unpack.ExitCode, 1);
            EXPECT_NE(Unpack.Err.find(Each.Mentions), std::string::npos) << Unpack.Err;
            EXPECT_EQ(Info.ExitCode, 1);
            EXPECT_NE(Info.Err.find(Each.Mentions), std::string::npos) << Info.Err;
            // A refusal leaves no output file behind.
            EXPECT_FALSE(std::filesystem::exists(Out));
        }
    }
}

TEST(PackSetupCommand, BadInputFailsAndLeavesNoFile)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Mentions;
    };
    TestFolder Folder;
    WriteBytes(Folder / "Setup.bin", RandomBytes(3000, 17));
    WriteBytes(Folder / "Package.bin", RandomBytes(3000, 18));
    WriteBytes(Folder / "Empty.bin", {});
    WriteBytes(Folder / "Garbage.packet", RandomBytes(300, 19));
    WriteBytes(Folder / "Small.packet", Packed(RandomBytes(100, 23)));
    WriteBytes(Folder / "Stub.exe", StubImages::MakeStub({}));
    std::filesystem::create_directory(Folder / "Folder");
    {
        // Sparse: the sizes alone must be refused before anything is read.
        const int Large = open((Folder / "Large.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        // 1 << 30 is 1 GiB, sparse. Given twice it makes 2,147,483,648 bytes, one more than the
        // 2147483647 that the error names.
        ASSERT_EQ(ftruncate(Large, off_t(1) << 30), 0);
        close(Large);
    }
    // One file past what a 32-bit file offset (or size_t) can count.
    WriteBytes(Folder / "Huge.bin", {});
    // 2^32 + 100 bytes: a size cut to 32 bits would read as 100.
    std::filesystem::resize_file(Folder / "Huge.bin", (uintmax_t(1) << 32) + 100);
    const std::string Setup = Folder / "Setup.bin", Package = Folder / "Package.bin", Out = Folder / "Out";
    const std::string Stub = Folder / "Stub.exe", Small = Folder / "Small.packet";
    // Each bad invocation must exit nonzero and name its cause, often the offending path, on
    // standard error. /proc/version is a file, so no path under it can be written. Small.packet
    // expands to 100 bytes, so --setup-size 101 is more than its output.
    const std::vector<Case> Cases = {
        {"missing setup program", {"pack", Folder / "None.bin", Package, "-o", Out}, "None.bin"},
        {"missing package file", {"pack", Setup, Folder / "None.bin", "-o", Out}, "None.bin"},
        {"empty setup program", {"pack", Folder / "Empty.bin", Package, "-o", Out}, "empty"},
        {"setup program is a folder", {"pack", Folder / "Folder", Package, "-o", Out}, "not a regular file"},
        {"over 2 GiB together", {"pack", Folder / "Large.bin", Folder / "Large.bin", "-o", Out}, "2147483647"},
        {"one file over 4 GiB", {"pack", Setup, Folder / "Huge.bin", "-o", Out}, "2147483647"},
        {"output folder missing", {"pack", Setup, Package, "-o", Folder / "No/Out"}, "No/Out"},
        {"output is a folder", {"pack", Setup, Package, "-o", Folder / "Folder"}, "folder"},
        {"output cannot be written", {"pack", Setup, Package, "-o", "/proc/version/Out"}, "/proc/version/Out"},
        {"header cannot be written", {"pack", Setup, Package, "-o", Out, "--header", Folder / "No/Sizes.h"},
         "No/Sizes.h"},
        {"output is an input", {"pack", Setup, Package, "-o", Package}, "input"},
        {"no output given", {"pack", Setup, Package}, "usage"},
        {"unknown command", {"squeeze", Setup}, "usage"},
        {"unpack a damaged packet", {"unpack", Folder / "Garbage.packet", "-o", Out}, "Garbage.packet"},
        {"unpack a missing packet", {"unpack", Folder / "None.packet", "-o", Out}, "None.packet"},
        {"info on a damaged packet", {"info", Folder / "Garbage.packet"}, "Garbage.packet"},
        {"make: missing setup program", {"make", "--stub", Stub, Folder / "None.bin", Package, "-o", Out}, "None.bin"},
        {"make: missing stub", {"make", "--stub", Folder / "None.exe", Setup, Package, "-o", Out}, "None.exe"},
        {"make: output is the stub", {"make", "--stub", Stub, Setup, Package, "-o", Stub}, "input"},
        {"make: output is the packet", {"make", "--stub", Stub, "--packet", Small, "--setup-size", "1", "-o", Small},
         "input"},
        {"make: a packet that does not inflate",
         {"make", "--stub", Stub, "--packet", Folder / "Garbage.packet", "--setup-size", "10", "-o", Out},
         "Garbage.packet"},
        {"make: a setup program longer than the packet's output",
         {"make", "--stub", Stub, "--packet", Small, "--setup-size", "101", "-o", Out}, "fewer than the setup program"},
        {"make: no stub given", {"make", Setup, Package, "-o", Out}, "usage"},
        {"make: a packet and the two files", {"make", "--stub", Stub, "--packet", Small, Setup, Package, "-o", Out},
         "usage"},
        {"make: a packet without the setup program's size", {"make", "--stub", Stub, "--packet", Small, "-o", Out},
         "usage"},
        {"make: a setup program's size that is no number",
         {"make", "--stub", Stub, "--packet", Small, "--setup-size", "12k", "-o", Out}, "--setup-size"},
        {"make: a setup program's size of 0", {"make", "--stub", Stub, "--packet", Small, "--setup-size", "0", "-o", Out},
         "--setup-size"},
        {"pack given a stub", {"pack", Setup, Package, "-o", Out, "--stub", Stub}, "make's"},
    };
    // Taken once before all cases: each case must leave the listing, the package and the stub as
    // they were, including the cases that name an input as the output.
    const std::vector<std::string> Before = FolderEntries(Folder);
    const Bytes PackageBefore = FileBytes(Package), StubBefore = FileBytes(Stub);
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        const CommandResult Result = RunPackSetup(Folder, Each.Arguments);
        EXPECT_NE(Result.ExitCode, 0);
        EXPECT_NE(Result.Err.find(Each.Mentions), std::string::npos) << Result.Err;
        EXPECT_EQ(FolderEntries(Folder), Before);
    }
    EXPECT_TRUE(FileBytes(Package) == PackageBefore);
    EXPECT_TRUE(FileBytes(Stub) == StubBefore);
}

// --- make --------------------------------------------------------------------------------------

// The packet as the launcher will find it in a made launcher: through its own search, in the
// image mapped as the system maps it.
Bytes PacketFoundIn(const Bytes& Launcher, int32_t& SplitOffset)
{
    ImageLayout Layout;
    std::string ErrorText;
    EXPECT_TRUE(ReadImageLayout(Launcher, Layout, ErrorText)) << ErrorText;
    const Bytes Image = MapImage(Launcher, Layout);
    FoundPacket Found;
    EXPECT_EQ(FindPacketSection(Image.data(), PacketSectionVersion, Found), PacketSectionFault::None);
    // The split offset comes with the packet: the length of the setup program at the head of the
    // output.
    SplitOffset = Found.SplitOffset;
    return Bytes(Found.Packet, Found.Packet + Found.StoredSize);
}

// Both forms make the same launcher, run after run, around the packet that pack writes; the stub
// stays as it was, and nothing but the launcher is left.
TEST(PackSetupMake, BothFormsMakeTheSameLauncherAroundPacksPacket)
{
    TestFolder Folder;
    const Bytes Setup = RandomBytes(5000, 24);
    WriteBytes(Folder / "Setup.bin", Setup);
    WriteBytes(Folder / "Package.bin", Joined({RandomBytes(20000, 25), Setup}));
    // A PE32 stub and a PE32+ stub are each made into a launcher.
    for (const bool Wide : {false, true})
    {
        SCOPED_TRACE(Wide ? "PE32+" : "PE32");
        StubImages::StubShape Shape;
        Shape.Wide = Wide;
        const Bytes Stub = StubImages::MakeStub(Shape);
        WriteBytes(Folder / "Stub.exe", Stub);
        const CommandResult Pack =
            RunPackSetup(Folder, {"pack", Folder / "Setup.bin", Folder / "Package.bin", "-o", Folder / "Setup.packet"});
        ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;
        // make from the two files packs them itself, while make --packet takes pack's packet
        // together with the split given as --setup-size.
        const CommandResult FromFiles = RunPackSetup(
            Folder, {"make", "--stub", Folder / "Stub.exe", Folder / "Setup.bin", Folder / "Package.bin", "-o",
                     Folder / "FromFiles.exe"});
        ASSERT_EQ(FromFiles.ExitCode, 0) << FromFiles.Err;
        const CommandResult FromPacket =
            RunPackSetup(Folder, {"make", "--stub", Folder / "Stub.exe", "--packet", Folder / "Setup.packet",
                                  "--setup-size", std::to_string(Setup.size()), "-o", Folder / "FromPacket.exe"});
        ASSERT_EQ(FromPacket.ExitCode, 0) << FromPacket.Err;

        const Bytes Launcher = FileBytes(Folder / "FromFiles.exe");
        // Both forms give identical bytes, which also needs packing to give the same packet each
        // run.
        EXPECT_TRUE(FileBytes(Folder / "FromPacket.exe") == Launcher);
        EXPECT_EQ(FigureAfter(FromFiles.Out, "Launcher size:"), (long long)Launcher.size());
        int32_t SplitOffset = 0;
        EXPECT_TRUE(PacketFoundIn(Launcher, SplitOffset) == FileBytes(Folder / "Setup.packet"));
        EXPECT_EQ(SplitOffset, (int32_t)Setup.size());
        EXPECT_TRUE(FileBytes(Folder / "Stub.exe") == Stub);
        // Only the inputs and the three written files are present: no temporary file is left.
        EXPECT_EQ(FolderEntries(Folder), (std::vector<std::string>{"FromFiles.exe", "FromPacket.exe", "Package.bin",
                                                                    "Setup.bin", "Setup.packet", "Stub.exe"}));
        // Removed, so the second pass starts from the same listing.
        for (const char* Name : {"FromFiles.exe", "FromPacket.exe", "Setup.packet"})
            std::filesystem::remove(Folder / Name);
    }
}

// A launcher that make wrote stands for its packet wherever a packet is read: info and unpack read
// what the launcher would find, and make --packet moves it into another stub. An image that holds
// no packet the launcher could use is refused with the launcher's reason, and nothing is written.
TEST(PackSetupMake, UnpackInfoAndMakeReadALaunchersPacket)
{
    TestFolder Folder;
    const Bytes Setup = RandomBytes(4000, 28);
    const Bytes Package = Joined({RandomBytes(9000, 29), Setup});
    WriteBytes(Folder / "Setup.bin", Setup);
    WriteBytes(Folder / "Package.bin", Package);
    StubImages::StubShape WideShape;
    WideShape.Wide = true;
    const Bytes Stub = StubImages::MakeStub({});
    WriteBytes(Folder / "Stub.exe", Stub);
    WriteBytes(Folder / "Wide.exe", StubImages::MakeStub(WideShape));
    const CommandResult Make = RunPackSetup(Folder, {"make", "--stub", Folder / "Stub.exe", Folder / "Setup.bin",
                                                     Folder / "Package.bin", "-o", Folder / "Install.exe"});
    ASSERT_EQ(Make.ExitCode, 0) << Make.Err;
    const Bytes Launcher = FileBytes(Folder / "Install.exe");
    int32_t SplitOffset = 0;
    const Bytes Packet = PacketFoundIn(Launcher, SplitOffset);

    const CommandResult Info = RunPackSetup(Folder, {"info", Folder / "Install.exe"});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    EXPECT_EQ(FigureAfter(Info.Out, "SetupSplitOffset:"), (long long)Setup.size());
    EXPECT_EQ(FigureAfter(Info.Out, "Stored size:"), (long long)Packet.size());
    EXPECT_EQ(FigureAfter(Info.Out, "OutputSize:"), (long long)(Setup.size() + Package.size()));
    const CommandResult Unpack = RunPackSetup(Folder, {"unpack", Folder / "Install.exe", "-o", Folder / "Out.bin"});
    ASSERT_EQ(Unpack.ExitCode, 0) << Unpack.Err;
    EXPECT_TRUE(FileBytes(Folder / "Out.bin") == Joined({Setup, Package}));
    EXPECT_EQ(FigureAfter(Unpack.Out, "SetupSplitOffset:"), (long long)Setup.size());
    // Moves the packet from the PE32 launcher into the PE32+ stub; the packet and its split must
    // arrive unchanged.
    const CommandResult Moved =
        RunPackSetup(Folder, {"make", "--stub", Folder / "Wide.exe", "--packet", Folder / "Install.exe",
                              "--setup-size", std::to_string(Setup.size()), "-o", Folder / "Install64.exe"});
    ASSERT_EQ(Moved.ExitCode, 0) << Moved.Err;
    int32_t MovedSplitOffset = 0;
    EXPECT_TRUE(PacketFoundIn(FileBytes(Folder / "Install64.exe"), MovedSplitOffset) == Packet);
    EXPECT_EQ(MovedSplitOffset, SplitOffset);

    // The record opens the packet section's raw data, the only place the launcher holds its
    // signature.
    const size_t Record = size_t(std::search(Launcher.begin(), Launcher.end(), std::begin(PacketRecordSignature),
                                             std::end(PacketRecordSignature)) -
                                 Launcher.begin());
    // std::search returns the end when the signature is absent, which would make Record equal to
    // the launcher's size.
    ASSERT_LT(Record, Launcher.size());
    // A copy with one byte of the record raised by one.
    const auto Changed = [&](size_t At) {
        Bytes Damaged = Launcher;
        ++Damaged[At];
        return Damaged;
    };
    struct Case
    {
        const char* Name;
        Bytes File;
        std::vector<std::string> Extra;  // make's, in place of info and unpack
        const char* Mentions;
    };
    // 4000 + 1 = 4001 against the launcher's 4000: make --packet checks --setup-size against the
    // split offset that the launcher carries, and writes nothing on a mismatch.
    const std::vector<Case> Cases = {
        {"a stub", Stub, {}, "it is a program image without a packet that a launcher could use: "
                             "The program has no packet section"},
        {"a damaged record signature", Changed(Record), {}, "The packet section has an invalid signature"},
        {"another record version", Changed(Record + 8), {}, "The packet section has an unsupported format version"},
        {"a packet longer than its section", Changed(Record + 14), {}, "The packet section is cut short"},
        {"make given another setup program size", Launcher, {"--setup-size", std::to_string(Setup.size() + 1)},
         "the launcher's setup program is 4000 bytes, not --setup-size's 4001; nothing was written"},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        WriteBytes(Folder / "Given.exe", Each.File);
        const std::vector<std::string> Before = FolderEntries(Folder);
        // info and unpack read each damaged image; when Extra is given, only make reads it, with
        // the extra arguments appended.
        std::vector<std::vector<std::string>> Commands = {
            {"info", Folder / "Given.exe"}, {"unpack", Folder / "Given.exe", "-o", Folder / "Given.bin"}};
        if (!Each.Extra.empty())
        {
            Commands = {{"make", "--stub", Folder / "Stub.exe", "--packet", Folder / "Given.exe", "-o", Folder / "New.exe"}};
            Commands[0].insert(Commands[0].end(), Each.Extra.begin(), Each.Extra.end());
        }
        for (const std::vector<std::string>& Arguments : Commands)
        {
            const CommandResult Result = RunPackSetup(Folder, Arguments);
            EXPECT_EQ(Result.ExitCode, 1) << Arguments[0];
            // Every reason begins "PackSetup: <path>: ", naming the image that was read.
            EXPECT_EQ(Result.Err.rfind("PackSetup: " + Folder / "Given.exe" + ": ", 0), 0u) << Result.Err;
            EXPECT_NE(Result.Err.find(Each.Mentions), std::string::npos) << Result.Err;
            EXPECT_EQ(FolderEntries(Folder), Before) << Arguments[0];
        }
    }
}

// A file that is not a stub make can use is refused for what it is, before anything is packed:
// exit status 1, nothing written, the file unchanged.
TEST(PackSetupMake, RefusesWhatIsNoStubItCanUse)
{
    using StubImages::MakeStub;
    using StubImages::StubShape;
    const auto Shaped = StubImages::MakeStubShaped;
    Bytes Carrying;
    const Bytes Packet = Packed(Bytes{'a'});
    std::string ErrorText;
    // A stub that the image builder has already put a packet into, with a setup size of 1.
    ASSERT_TRUE(MakeLauncherImage(MakeStub({}), Packet.data(), Packet.size(), 1, Carrying, ErrorText)) << ErrorText;
    // The text starts with "MZ", the DOS image signature, so it is refused as not a program image
    // even though its first two bytes match.
    const Bytes Text(std::begin("MZ is where a program would start; this is text."),
                     std::end("MZ is where a program would start; this is text."));
    struct Case
    {
        const char* Name;
        Bytes Stub;
        const char* Mentions;
    };
    // Each stub breaks one condition. With 16 sections the stub is expected to have no room in its
    // headers for one more section header.
    const std::vector<Case> Cases = {
        {"empty file", {}, "is not a Windows program image"},
        {"text", Text, "is not a Windows program image"},
        {"a program image that is not a stub", Shaped([](StubShape& S) { S.Marked = false; }),
         "is not a Talvorin launcher stub"},
        {"a stub of another packet section version", Shaped([](StubShape& S) { S.MarkVersion = PacketSectionVersion + 1; }),
         "is a stub for packet section version 2; this PackSetup writes version 1"},
        {"a stub that already carries a packet", Carrying, "already carries a packet"},
        {"a signed stub", Shaped([](StubShape& S) { S.Signed = true; }), "is signed"},
        {"a signed PE32+ stub", Shaped([](StubShape& S) { S.Signed = S.Wide = true; }), "is signed"},
        {"a stub with data appended", Shaped([](StubShape& S) { S.Appended = 100; }),
         "has 100 bytes after its last section"},
        {"a stub without room for a section header", Shaped([](StubShape& S) { S.Sections = 16; }),
         "no room in its headers"},
    };
    TestFolder Folder;
    WriteBytes(Folder / "Setup.bin", RandomBytes(3000, 26));
    WriteBytes(Folder / "Package.bin", RandomBytes(3000, 27));
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        WriteBytes(Folder / "Stub.exe", Each.Stub);
        const std::vector<std::string> Before = FolderEntries(Folder);
        const CommandResult Result = RunPackSetup(Folder, {"make", "--stub", Folder / "Stub.exe", Folder / "Setup.bin",
                                                           Folder / "Package.bin", "-o", Folder / "Install.exe"});
        EXPECT_EQ(Result.ExitCode, 1);
        // Every stub refusal begins "PackSetup: the stub '<path>' ".
        EXPECT_EQ(Result.Err.rfind("PackSetup: the stub '" + Folder / "Stub.exe" + "' ", 0), 0u) << Result.Err;
        EXPECT_NE(Result.Err.find(Each.Mentions), std::string::npos) << Result.Err;
        EXPECT_NE(Result.Err.find("; nothing was written\n"), std::string::npos) << Result.Err;
        EXPECT_EQ(FolderEntries(Folder), Before);
        // The stub must stay as it was, byte for byte.
        EXPECT_TRUE(FileBytes(Folder / "Stub.exe") == Each.Stub);
    }
}

// A packet file larger than the address space can hold (unpack and info measure no size
// first) is memory that cannot be had: the packer's own out-of-memory exit, not a buffer sized
// from a cut-down file size, nor the system's refusal to say how large the file is.
TEST(PackSetupCommand, PacketLargerThanTheAddressSpaceIsOutOfMemory)
{
    if (sizeof(size_t) > 4)
        GTEST_SKIP() << "a 64-bit build would read the whole sparse file";
    TestFolder Folder;
    const std::string Packet = Folder / "Large.packet", Out = Folder / "Out";
    // INT32_MAX is 2,147,483,647 bytes; 2^32 + 100 would read as 100 if its size were cut to 32
    // bits.
    for (const uintmax_t Size : {uintmax_t(INT32_MAX), (uintmax_t(1) << 32) + 100})
    {
        SCOPED_TRACE(Size);
        WriteBytes(Packet, {});
        std::filesystem::resize_file(Packet, Size);
        for (const std::vector<std::string>& Arguments :
             {std::vector<std::string>{"info", Packet}, std::vector<std::string>{"unpack", Packet, "-o", Out}})
        {
            const CommandResult Result = RunPackSetup(Folder, Arguments);
            EXPECT_EQ(Result.ExitCode, 1);
            // The exact message and status show it is the packer's own out-of-memory ending, with
            // nothing else printed.
            EXPECT_EQ(Result.Err, "PackSetup: out of memory; nothing was written\n");
            EXPECT_FALSE(std::filesystem::exists(Out));
        }
    }
}

// On a terminal the packer shows how far the encoding has got. The figure rises to 100 % on
// an input past 2^32 / 100 bytes too, where a percentage worked out in a 32-bit size_t wraps
// (48 MiB of zeros: sparse, and quick to encode).
TEST(PackSetupCommand, ProgressOnATerminalRisesTo100)
{
    TestFolder Folder;
    WriteBytes(Folder / "Setup.bin", {0x4D});
    // A one-byte setup program and a 48 MiB package: 48 × 2^20 = 50,331,648 is more than 2^32 /
    // 100 = 42,949,672, so Done × 100 passes 2^32 in a 32-bit size_t.
    WriteBytes(Folder / "Package.bin", {});
    std::filesystem::resize_file(Folder / "Package.bin", uintmax_t(48) << 20);
    // A pseudo-terminal master: PackSetup's standard error goes to the matching slave, so the
    // packer sees a terminal.
    const int Terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Terminal, 0);
    ASSERT_EQ(grantpt(Terminal), 0);
    ASSERT_EQ(unlockpt(Terminal), 0);
    const std::string TerminalPath = ptsname(Terminal);
    const CommandResult Result = RunPackSetup(
        Folder, {"pack", Folder / "Setup.bin", Folder / "Package.bin", "-o", Folder / "Setup.packet"}, TerminalPath);
    // The few hundred bytes written wait in the terminal until read, the writer gone or not.
    std::string Shown;
    char Chunk[4096];
    ssize_t Got;
    // The loop ends when read gives 0 or fails, which happens once the slave side is closed and
    // all written bytes have been read.
    while ((Got = read(Terminal, Chunk, sizeof Chunk)) > 0)
        Shown.append(Chunk, size_t(Got));
    close(Terminal);
    ASSERT_EQ(Result.ExitCode, 0) << Shown;

    std::vector<int> Percents;
    const std::string Label = "encoding ";
    // Reads the percentage after each "encoding " shown, in the order shown.
    for (size_t At = Shown.find(Label); At != std::string::npos; At = Shown.find(Label, At + 1))
        Percents.push_back(std::atoi(Shown.c_str() + At + Label.size()));
    ASSERT_FALSE(Percents.empty()) << Shown;
    // The figures never fall and end at 100.
    EXPECT_TRUE(std::is_sorted(Percents.begin(), Percents.end())) << Shown;
    EXPECT_EQ(Percents.back(), 100) << Shown;
}

// True when an address-space limit of Limit bytes keeps a process of this build from having
// twice that much. Where QEMU's user mode runs 32-bit programs, the limit binds QEMU and not the
// program it runs.
bool AddressLimitBinds(rlim_t Limit)
{
    const pid_t Child = fork();
    if (Child == 0)
    {
        const rlimit Bound{Limit, Limit};
        setrlimit(RLIMIT_AS, &Bound);
        // Twice the limit: if malloc fails, the limit holds. memset touches every byte, so an
        // allocation that succeeds is really used.
        void* Block = std::malloc(size_t(2 * Limit));
        if (Block == nullptr)
            _exit(1);
        std::memset(Block, 1, size_t(2 * Limit));
        _exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    // Exit 1 means malloc refused and the limit binds; exit 0 or a killed child means it does not.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 1;
}

// PackSetup runs the launcher's own stages on the launcher's allocator, but memory running out
// anywhere in it ends PackSetup its own way: its message, its exit status, and no file left, not
// even the hidden temporary of an output under way.
TEST(PackSetupCommand, OutOfMemoryEndsItsOwnWayAndLeavesNoFile)
{
#if defined(TALVORIN_SANITIZED)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit that would show this";
#endif
    // 800 MiB: less than each command below needs.
    const rlim_t Limit = rlim_t(800) << 20;
    if (!AddressLimitBinds(Limit))
        GTEST_SKIP() << "an address-space limit does not bind a program of this build here (QEMU's user mode, "
                        "which runs 32-bit programs on this machine, keeps the limit to itself)";
    TestFolder Folder;
    Bytes Huge;
    std::string ErrorText;
    // 1 GiB of output from about a hundred bytes.
    ASSERT_TRUE(DeflateBlock(Ucs1Blocks::DoublingChain(1u << 30, Bytes(16, 'h')), Huge, ErrorText)) << ErrorText;
    WriteBytes(Folder / "Huge.packet", Huge);
    // A packet that says it inflates to 2 GiB - 1 bytes: the launcher's inflate stage allocates
    // that much before it reads the stream.
    Bytes Claims = Packed(Bytes{'a'});
    StoreLittleEndian32(Claims.data(), uint32_t(INT32_MAX));
    WriteBytes(Folder / "Claims.packet", Claims);
    WriteBytes(Folder / "Setup.bin", RandomBytes(3000, 22));
    {
        // Sparse: it costs no disk, but reading it takes 1 GiB.
        const int Large = open((Folder / "Large.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(Large, off_t(1) << 30), 0);
        close(Large);
    }
    const std::string Out = Folder / "Out";
    // unpack of a packet that truly inflates to 1 GiB, unpack and info of a packet that claims 2
    // GiB - 1, and pack reading a 1 GiB package: each needs more than the limit allows.
    const std::vector<std::vector<std::string>> Commands = {
        {"unpack", Folder / "Huge.packet", "-o", Out},
        {"unpack", Folder / "Claims.packet", "-o", Out},
        {"info", Folder / "Claims.packet"},
        {"pack", Folder / "Setup.bin", Folder / "Large.bin", "-o", Out, "--header", Folder / "Sizes.h"},
    };
    const std::vector<std::string> Before = FolderEntries(Folder);
    for (const std::vector<std::string>& Command : Commands)
    {
        SCOPED_TRACE(Command[0] + " " + Command[1]);
        // Only the child runs under the limit.
        const CommandResult Result = RunPackSetup(Folder, Command, "", Limit);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Err, "PackSetup: out of memory; nothing was written\n");
        // Nothing is left, not the output, not the header, and not a temporary file of an output
        // under way.
        EXPECT_EQ(FolderEntries(Folder), Before);
    }
}

} // namespace
