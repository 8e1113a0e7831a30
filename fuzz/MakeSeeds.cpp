// Writes the seed inputs of every fuzz target into CORPUS/<target>/:
//
//   MakeFuzzSeeds fuzz/corpus
//
// The seeds are small, named after what they hold, and kept in the repository; run this again
// after changing it. Blocks are written with the format's own writers (tests/Ucs1Blocks.h), so
// a seed is malformed only where its name says. The fuzzer's own finds go to a scratch folder
// under build-fuzz instead.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "StubImage.h"
#include "StubImages.h"
#include "Ucs1Blocks.h"

namespace
{
using namespace Ucs1Blocks;
using Seeds = std::map<std::string, Bytes>;

// Each character becomes one byte of the seed, so a char above 0x7F keeps its byte value, as the
// HighBytes command-line seeds need.
Bytes Text(const std::string& Characters)
{
    return Bytes(Characters.begin(), Characters.end());
}

// Times copies of Piece, back to back; a Times of zero gives an empty result.
Bytes Repeated(const Bytes& Piece, size_t Times)
{
    Bytes Out;
    for (size_t Index = 0; Index < Times; ++Index)
        Out.insert(Out.end(), Piece.begin(), Piece.end());
    return Out;
}

// Length must be no more than Data.size(), since the iterator is moved that far without a check.
Bytes Prefix(const Bytes& Data, size_t Length)
{
    return Bytes(Data.begin(), Data.begin() + long(Length));
}

// The seed's name becomes its file name, and an existing file of that name is truncated. The map
// gives each seed once and writes them in name order. It stops at the first seed it cannot write
// and returns false, so seeds before it stay written.
bool WriteSeeds(const std::filesystem::path& Corpus, const std::string& Target, const Seeds& Each)
{
    const std::filesystem::path Folder = Corpus / Target;
    std::filesystem::create_directories(Folder);
    for (const auto& [Name, Data] : Each)
    {
        std::ofstream File(Folder / Name, std::ios::binary | std::ios::trunc);
        File.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
        // One check covers both an open that failed and a write that failed: a stream that could
        // not open is already failed, and its write does nothing.
        if (!File)
        {
            std::fprintf(stderr, "MakeFuzzSeeds: cannot write %s\n", (Folder / Name).c_str());
            return false;
        }
    }
    return true;
}

// The worked example of payload/FORMAT.md.
const Bytes WorkedExample = MakeBlock(6, 2, Joined({Reference(2, 2), Reference(2, 2), Literal({0x41, 0x42})}));

Seeds ExpandSeeds()
{
    return {
        {"WorkedExample", WorkedExample},
        {"EmptyOutput", MakeBlock(0, 0, {})},
        {"ZeroLengthLiteralAndReference",
         MakeBlock(2, 1, Joined({Literal({}), Reference(0, 127), Literal(Text("ab")), Literal({})}))},
        {"DistanceEqualsLength", MakeBlock(4, 1, Joined({Reference(2, 2), Literal(Text("ab"))}))},
        // A reference's Length 3 written with a redundant five-byte integer.
        {"FiveByteInteger", MakeBlock(6, 1, Joined({{0x87, 0x80, 0x80, 0x80, 0x00}, {0x03}, Literal(Text("xyz"))}))},
        {"PaddingAfterInputSize", Joined({WorkedExample, {0xDE, 0xAD}})},
        {"DoublingChain4KiB", DoublingChain(4096, Text("ABCDEFGHIJKLMNOP"))},
        {"DoublingChain1MiB", DoublingChain(1 << 20, Text("ABCDEFGHIJKLMNOP"))},
        // The first reference reads the second one's target, so only last-to-first order works.
        {"ReferenceReadsALaterReference",
         MakeBlock(60, 2,
                   Joined({Literal(Text("head-")), Reference(10, 18), Literal(Text("-middle-")), Reference(12, 22),
                           Literal(Text("tail:0123456789ABCDEFGHIJ"))}))},
        {"ReferenceOverlapsItsTarget", MakeBlock(4, 1, Joined({Reference(2, 1), Literal(Text("ab"))}))},
        {"ReferenceLeavesTheOutput", MakeBlock(4, 1, Joined({Reference(2, 3), Literal(Text("ab"))}))},
        {"TruncatedHeader", Prefix(WorkedExample, 10)},
        {"InputSizePastTheBlock", MakeBlock(2, 0, Literal(Text("ab")), 40)},
        {"IntegerPastInputSize", MakeBlock(2, 0, Joined({Literal(Text("ab")), {0x80}}))},
        {"NegativeOutputSize", MakeBlock(-1, 0, {})},
    };
}

// Two bytes that choose the split, one byte of encoder knobs, then the two files.
Bytes RoundTrip(uint16_t Split, unsigned char Knobs, const Bytes& Data)
{
    // Split goes low byte first. For example, 300 (0x012C) gives 2C 01, then the knob byte, then
    // Data.
    return Joined({{static_cast<unsigned char>(Split), static_cast<unsigned char>(Split >> 8), Knobs}, Data});
}

Seeds RoundTripSeeds()
{
    // A fixed seed gives the same 700 noise bytes on every run, so the seed files do not change
    // unless this code does. Each draw is cut to its low byte.
    std::mt19937 Generator(1);
    Bytes Noise(700);
    for (unsigned char& Byte : Noise)
        Byte = static_cast<unsigned char>(Generator());
    const Bytes Words = Repeated(Text("Talvorin demo setup program, argument parsing and package checks. "), 3);
    // The same 300 noise bytes come before and after the words, so the second copy matches the
    // first from more than 300 bytes back.
    const Bytes FarRepeat = Joined({Prefix(Noise, 300), Words, Prefix(Noise, 300)});
    return {
        {"Empty", RoundTrip(0, 0, {})},
        {"SetupOnly", RoundTrip(40, 0, Prefix(Words, 40))},
        {"FarRepeatDefaults", RoundTrip(300, 0x00, FarRepeat)},
        {"FarRepeatNoDeflateModel", RoundTrip(300, 0x05, FarRepeat)},
        {"RunsSmallWindow", RoundTrip(10, 0x02, Joined({Bytes(900, 0), Text("x"), Bytes(900, 0)}))},
        {"RepeatsEveryKnob", RoundTrip(200, 0xFF, Repeated(Joined({Prefix(Words, 50), Prefix(Noise, 30)}), 12))},
        {"NoiseSplitInside", RoundTrip(123, 0x01, Noise)},
    };
}

Seeds CommandLineSeeds()
{
    return {
        {"ProgramOnly", Text("Install")},
        {"Empty", {}},
        {"DemoArguments", Text("Install /silent \"two words\" /dir=\"C:\\Program Files\\Demo\"")},
        {"RunsOfSpacesAndTabs", Text("Install   a \t\t b\t")},
        {"QuotedProgramName", Text("\"C:\\Program Files\\Install.exe\" a")},
        {"LonePairsOfQuotes", Text("Install \"\" a \"\" \"\" b")},
        {"LoneQuoteAtTheEnd", Text("Install a \"")},
        {"BackslashBeforeQuote", Text("Install a\\\"b c\" d")},
        {"ControlCharacters", Text("Install a\x01" "b\x1f" "c\x7f")},
        {"HighBytes", Text("Install \xe9t\xe9 \xff\x80 \"\xa0 \xa0\"")},
        {"LeadingPairsAndSeparators", Text("  \"\"  ab\"c d\"e  f")},
        {"ZeroByteEndsTheLine", Joined({Text("Install a"), {0}, Text("b c")})},
        {"Argument4097", Text("Install " + std::string(4097, 'a') + " z")},
        {"QuotedStretchPastTheLimit", Text("Install \"" + std::string(4200, 'b') + " tail\" next")},
        {"ExactlyTheLimitThenQuote", Text("Install " + std::string(4096, 'c') + "\"d e\" f")},
    };
}

Seeds DecompressSeeds()
{
    // Four bytes of ExpandSignature, little-endian, then 3000 patterned bytes, 3004 in all. Index
    // / 300 shifts the pattern every 300 bytes, so the stream does not simply repeat every 256
    // bytes.
    Bytes Inflated(4);
    StoreLittleEndian32(Inflated.data(), ExpandSignature);
    for (size_t Index = 0; Index < 3000; ++Index)
        Inflated.push_back(static_cast<unsigned char>(Index * 7 + Index / 300));
    const Bytes Good = ZLibPacket(Inflated);
    Bytes Adler = Good;
    // Flips the lowest bit of the packet's final byte and leaves every other byte as Good has it.
    Adler.back() ^= 1;
    return {
        {"WorkedExample", ZLibPacket(WorkedExample)},
        {"EmptyStream", ZLibPacket({})},
        {"Block3000", Good},
        {"StoredBlocks", ZLibPacket(Prefix(Inflated, 1000), 0)},
        {"FastLevel", ZLibPacket(Repeated(WorkedExample, 20), 1)},
        {"InflatedSizeLarger", ZLibPacket(Inflated, 9, {}, int32_t(Inflated.size()) + 10)},
        {"InflatedSizeOneShort", ZLibPacket(Inflated, 9, {}, int32_t(Inflated.size()) - 1)},
        {"NegativeInflatedSize", ZLibPacket(WorkedExample, 9, {}, -5)},
        {"NeedsPresetDictionary", ZLibPacket(WorkedExample, 9, Bytes(100, 'd'))},
        {"AdlerChanged", Adler},
        {"StreamCutShort", Prefix(Good, Good.size() / 2)},
        {"TrailingBytes", Joined({ZLibPacket(WorkedExample), Text("after the stream")})},
        {"NoRoomForTheLength", {0x01, 0x02, 0x03}},
    };
}
// The 16 header bytes, then the block length they claim (InputSize unless given).
Bytes HeaderInput(int32_t OutputSize, int32_t InputSize, int32_t ReferenceCount,
                  std::optional<int32_t> Claimed = std::nullopt)
{
    // MakeBlock with an empty stream writes InputSize into the header as given. The resize then
    // keeps the 16 header bytes and makes room for the 4-byte claim that FuzzPacketHeader reads
    // after them.
    Bytes Input = MakeBlock(OutputSize, ReferenceCount, {}, InputSize);
    Input.resize(PacketHeaderSize + 4);
    // With no claim given, the block claims exactly InputSize bytes, so only the header's own
    // figures decide the verdict.
    StoreLittleEndian32(Input.data() + PacketHeaderSize, uint32_t(Claimed.value_or(InputSize)));
    return Input;
}

Seeds HeaderSeeds()
{
    // MostReferencesAtAll takes (2147483647 - 16) / 2 = 1073741815 references. Their 2147483630
    // stream bytes fit in the 2147483631 that an InputSize of Int32Max leaves.
    const int32_t Int32Max = INT32_MAX;
    // 12-byte records: 357,913,941 of them still fit a 32-bit size_t, one more wraps it to 8.
    const int32_t Sizable = int32_t(UINT32_MAX / 12);
    // OutputDoubledOnce has 2 stream bytes and one reference, which can stand for at most 4 bytes,
    // so an OutputSize of 4 fits and 5 does not. Thirty-one references over 62 bytes can stand for
    // 62 * 2^31 bytes, far beyond Int32Max.
    return {
        {"EmptyBlock", HeaderInput(0, 16, 0)},
        {"WorkedExample", HeaderInput(6, 23, 2)},
        {"LargestTableIn32Bits", HeaderInput(0, 16 + 2 * Sizable, Sizable)},
        {"FirstTableBeyond32Bits", HeaderInput(0, 16 + 2 * (Sizable + 1), Sizable + 1)},
        {"OneStreamByteShortOfTheReferences", HeaderInput(0, 15 + 2 * (Sizable + 1), Sizable + 1)},
        {"MostReferencesAtAll", HeaderInput(0, Int32Max, (Int32Max - 16) / 2)},
        {"LargestOutputFrom31References", HeaderInput(Int32Max, 16 + 62, 31)},
        {"OutputDoubledOnce", HeaderInput(4, 18, 1)},
        {"OutputOneBeyondDoubling", HeaderInput(5, 18, 1)},
        {"InputSizePastTheClaim", HeaderInput(0, 40, 0, 39)},
        {"ClaimShorterThanAHeader", HeaderInput(0, 16, 0, 15)},
        {"NegativeClaim", HeaderInput(0, 16, 0, INT32_MIN)},
        {"NegativeFields", HeaderInput(-1, -1, -1, Int32Max)},
        {"WholeBlockOfTwoEmptyLiterals", MakeBlock(0, 0, Joined({Literal({}), Literal({})}))},
    };
}
// Stubs in the shape the build gives them, a few that make refuses, and launchers made from two
// of them (tests/StubImages.h).
Seeds StubSeeds()
{
    using StubImages::MakeStub;
    using StubImages::StubShape;
    const auto Shaped = StubImages::MakeStubShaped;
    // Builds a launcher with a 15-byte packet split at offset 3, the same way FuzzStubImage makes
    // one.
    const auto MadeFrom = [](const Bytes& Stub) {
        const Bytes Packet = Text("a stored packet");
        Bytes Launcher;
        std::string ErrorText;
        MakeLauncherImage(Stub, Packet.data(), Packet.size(), 3, Launcher, ErrorText);
        return Launcher;
    };
    // Each of the two stubs is a seed of its own and also the base of a launcher seed.
    const Bytes Stub = MakeStub({}), WideStub = Shaped([](StubShape& S) { S.Wide = true; });
    return {
        {"Stub", Stub},
        {"StubPE32Plus", WideStub},
        {"Launcher", MadeFrom(Stub)},
        {"LauncherPE32Plus", MadeFrom(WideStub)},
        {"SignedStub", Shaped([](StubShape& S) { S.Signed = true; })},
        {"StubOfAnotherVersion", Shaped([](StubShape& S) { S.MarkVersion = 2; })},
        {"StubWithoutRoom", Shaped([](StubShape& S) { S.Sections = 16; })},
        {"ProgramWithoutMark", Shaped([](StubShape& S) { S.Marked = false; })},
    };
}
}  // namespace

// Exactly one argument, the corpus folder, is taken. A usage error returns 2, a seed that cannot
// be written returns 1, and 0 means every seed was written.
int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 2)
    {
        std::fprintf(stderr, "usage: MakeFuzzSeeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::filesystem::path Corpus = Arguments[1];
    // Each folder must be named after its fuzz target. The && stops at the first target whose
    // seeds fail, so later targets get no files on that run.
    const bool Written = WriteSeeds(Corpus, "FuzzExpandPacket", ExpandSeeds()) &&
                         WriteSeeds(Corpus, "FuzzPackerRoundTrip", RoundTripSeeds()) &&
                         WriteSeeds(Corpus, "FuzzCommandLine", CommandLineSeeds()) &&
                         WriteSeeds(Corpus, "FuzzDecompressPacket", DecompressSeeds()) &&
                         WriteSeeds(Corpus, "FuzzPacketHeader", HeaderSeeds()) &&
                         WriteSeeds(Corpus, "FuzzStubImage", StubSeeds());
    return Written ? 0 : 1;
}
