// PackSetup: makes the packet that the launcher carries (the setup program and its package file,
// ucs1-encoded and deflated), makes Windows launchers by adding a packet to a stub, and reads
// packets back for checking.
#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "FileAccess.h"
#include "PacketFile.h"
#include "StubImage.h"

namespace
{

// Exit status for a run that fails after its command line was accepted; ExitUsage is for a bad
// command line, and every successful command returns 0.
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Printed to standard output by --help, and after the reason on standard error by every
// UsageError.
const char* const UsageText =
    "usage: PackSetup pack SETUP_PROGRAM PACKAGE_FILE -o PACKET [--header HEADER]\n"
    "       PackSetup make --stub STUB SETUP_PROGRAM PACKAGE_FILE -o LAUNCHER\n"
    "       PackSetup make --stub STUB --packet PACKET --setup-size BYTES -o LAUNCHER\n"
    "       PackSetup unpack PACKET -o OUTPUT\n"
    "       PackSetup info PACKET\n"
    "\n"
    "pack    writes the packet of the two files (checked by expanding it again first) and, with\n"
    "        --header, the header with its stored size and the setup program's size\n"
    "make    writes a Windows launcher: a copy of the stub (Stub-i686.exe, Stub-x86_64.exe) with\n"
    "        the packet of the two files added, or a packet that pack wrote, with the size of the\n"
    "        setup program it holds; the stub itself is not changed. Sign the launcher afterwards.\n"
    "unpack  writes what a packet expands to: the setup program followed by the package file\n"
    "info    prints a packet's header fields and token figures\n"
    "\n"
    "unpack and info read a packet with the launcher's own inflate and expansion rules: they take\n"
    "the packets the launcher takes, and refuse the others with the launcher's reason. A PACKET\n"
    "may also be a launcher that make wrote: its packet is read from its packet section.\n";

// Filled by ParseCommandLine. Every option field stays empty until its option is given, and the
// Run functions treat an empty field as an option not given; ParseCommandLine uses the same test
// to catch an option given twice.
struct CommandLine
{
    // The first argument, taken as the command whatever it is; Run refuses any word other than the
    // four commands.
    std::string Command;
    // Every argument that is neither an option nor an option's value, in order. After "--" this
    // includes words that begin with a dash.
    std::vector<std::string> Operands;
    std::string OutputPath;
    std::string HeaderPath;
    // make's own.
    std::string StubPath;
    std::string PacketPath;
    // Kept as text here and turned into a number by ParseSetupSize in RunMake.
    std::string SetupSize;
};

// The option's value in Line, or null for an option that takes none.
std::string* OptionValue(CommandLine& Line, const std::string& Option)
{
    // Both spellings share one field, so "-o a --output b" is refused as given twice.
    if (Option == "-o" || Option == "--output")
        return &Line.OutputPath;
    if (Option == "--header")
        return &Line.HeaderPath;
    if (Option == "--stub")
        return &Line.StubPath;
    if (Option == "--packet")
        return &Line.PacketPath;
    if (Option == "--setup-size")
        return &Line.SetupSize;
    // Every other word, "--" among them, gets null and is sorted out by ParseCommandLine.
    return nullptr;
}

// Prints the reason and returns ExitFailed, so a caller can end with "return Fail(...)".
int Fail(const std::string& Text)
{
    std::fprintf(stderr, "PackSetup: %s\n", Text.c_str());
    return ExitFailed;
}

int UsageError(const std::string& Text)
{
    std::fprintf(stderr, "PackSetup: %s\n%s", Text.c_str(), UsageText);
    return ExitUsage;
}

// Walks the arguments from index 2 and stops at the first error, with the reason in ErrorText. An
// option always takes the next argument as its value even if it begins with a dash, so "-o -x"
// sets OutputPath to "-x". A lone "-" is an operand.
bool ParseCommandLine(int ArgumentCount, char** Arguments, CommandLine& Line, std::string& ErrorText)
{
    // With only the program's name there is no command to run.
    if (ArgumentCount < 2)
    {
        ErrorText = "no command given";
        return false;
    }
    Line.Command = Arguments[1];
    bool OptionsEnded = false;
    for (int Index = 2; Index < ArgumentCount; ++Index)
    {
        const std::string Argument = Arguments[Index];
        // After "--" no word is looked up as an option.
        std::string* const Value = OptionsEnded ? nullptr : OptionValue(Line, Argument);
        if (Value != nullptr)
        {
            // An empty value is refused like a missing one, because an empty field means "not
            // given"; an empty value would let the same option be given again later.
            if (Index + 1 >= ArgumentCount || Arguments[Index + 1][0] == '\0')
            {
                ErrorText = Argument + (Argument == "--setup-size" ? " needs a number" : " needs a path");
                return false;
            }
            std::string& Target = *Value;
            if (!Target.empty())
            {
                ErrorText = Argument + " given twice";
                return false;
            }
            // The increment skips the value, so it is not read again as an operand.
            Target = Arguments[++Index];
        }
        else if (!OptionsEnded && Argument == "--")
            OptionsEnded = true;
        else if (!OptionsEnded && Argument.size() > 1 && Argument[0] == '-')
        {
            ErrorText = "unknown option " + Argument;
            return false;
        }
        else
            Line.Operands.push_back(Argument);
    }
    return true;
}

// Shows the encoder's progress on the terminal; nothing at all when standard error is a file or
// a pipe, so that build logs stay clean.
struct ProgressLine
{
    // Whether anything has been printed since the last clear, so that ClearProgress erases a line
    // only when there is one.
    bool Shown = false;
    // A repeated percent prints nothing. -1 is also the value for a stage shown without a figure.
    int LastPercent = -1;
};

// Redraws one terminal line in place: a carriage return, then the text, then an erase-to-end
// escape. A negative Percent shows the stage's name alone.
void ShowProgress(ProgressLine& Line, const char* Stage, int Percent)
{
    if (Percent == Line.LastPercent)
        return;
    Line.LastPercent = Percent;
    Line.Shown = true;
    if (Percent >= 0)
        std::fprintf(stderr, "\rPackSetup: %s %3d%%\033[K", Stage, Percent);
    else
        std::fprintf(stderr, "\rPackSetup: %s\033[K", Stage);
    std::fflush(stderr);
}

// Leaves the cursor at the start of an empty line, so the figures or the error that follow are not
// mixed with the progress text.
void ClearProgress(ProgressLine& Line)
{
    if (Line.Shown)
        std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    Line.Shown = false;
}

// The two files' sizes, checked before reading, so that an oversized input is refused at once.
bool CheckSetupFiles(const std::string& SetupPath, const std::string& PackagePath, std::string& ErrorText)
{
    // The sizes are added in 64 bits, so two large files cannot wrap. For example, 1.5 GiB and 1
    // GiB make 2684354560 bytes, which is more than INT32_MAX (2147483647) and is refused.
    uint64_t SetupSize = 0, PackageSize = 0;
    if (!RegularFileSize(SetupPath, SetupSize, ErrorText) || !RegularFileSize(PackagePath, PackageSize, ErrorText))
        return false;
    // Only the setup program must hold bytes; an empty package file passes.
    if (SetupSize == 0)
        ErrorText = "the setup program '" + SetupPath + "' is empty";
    else if (SetupSize + PackageSize > INT32_MAX)
        ErrorText = "the two files hold " + std::to_string(SetupSize + PackageSize) +
                    " bytes together; a packet holds at most " + std::to_string(INT32_MAX);
    else
        return true;
    return false;
}

// Reads the two files and packs them, with the encoder's progress on a terminal. SetupSplitOffset
// is the setup program's size as read.
bool PackSetupFiles(const std::string& SetupPath, const std::string& PackagePath, std::vector<unsigned char>& Stored,
                    size_t& SetupSplitOffset, PackFigures& Figures, std::string& ErrorText)
{
    // Expanded becomes the setup program followed by the package file; SetupSplitOffset is the
    // boundary between the two.
    std::vector<unsigned char> Expanded, Package;
    if (!ReadWholeFile(SetupPath, Expanded, ErrorText) || !ReadWholeFile(PackagePath, Package, ErrorText))
        return false;
    // The files may have changed since they were measured.
    SetupSplitOffset = Expanded.size();
    if (SetupSplitOffset == 0)
    {
        ErrorText = "the setup program '" + SetupPath + "' is empty";
        return false;
    }
    // Checked again on the bytes actually read, since CheckSetupFiles only measured the files.
    if (uint64_t(Expanded.size()) + Package.size() > INT32_MAX)
    {
        ErrorText = "the two files together are larger than a packet can hold";
        return false;
    }
    Expanded.insert(Expanded.end(), Package.begin(), Package.end());
    // Drops the package's own copy before encoding, so only the joined bytes stay in memory.
    Package = std::vector<unsigned char>();

    ProgressLine Progress;
    EncodeProgress Report;
    // When standard error is not a terminal, Report stays empty and no progress is printed.
    const bool OnTerminal = ErrorOutputShowsProgress();
    // For example, Done 50 of Total 200 shows 25%. A Total of 0 shows 100 rather than dividing by
    // zero.
    if (OnTerminal)
        Report = [&Progress](size_t Done, size_t Total) {
            // In 64 bits: Done * 100 passes a 32-bit size_t from 43 MB of input on.
            ShowProgress(Progress, "encoding", Total == 0 ? 100 : int(uint64_t(Done) * 100 / Total));
        };
    // Declared outside the block so that Staged, and its references to Progress, are gone before
    // ClearProgress runs.
    bool Packed;
    {
        // The deflate and the check have no progress of their own; say what is going on.
        EncodeProgress Staged = [&](size_t Done, size_t Total) {
            if (Report)
                Report(Done, Total);
            // Done reaching Total means the encoding is over, so the percent line is replaced by
            // the name of the stages that follow.
            if (OnTerminal && Done == Total)
                ShowProgress(Progress, "deflating and checking", -1);
        };
        // Encodes, deflates and reads the result back. Stored is filled only when every step and
        // the comparison succeed.
        Packed = PackExpandedOutput(Expanded, Stored, Figures, ErrorText, Staged);
    }
    // Cleared on success and failure alike, before Fail prints anything.
    ClearProgress(Progress);
    if (!Packed)
        ErrorText += "; nothing was written";
    return Packed;
}

// Checks the command line and the inputs, opens the pending outputs, packs, writes the packet and
// then the header, and commits them in that order. All the slow work happens after the cheap
// checks.
int RunPack(const CommandLine& Line)
{
    // --header is optional; an empty HeaderPath means no header is written.
    if (Line.Operands.size() != 2 || Line.OutputPath.empty())
        return UsageError("pack needs SETUP_PROGRAM PACKAGE_FILE -o PACKET");
    const std::string& SetupPath = Line.Operands[0];
    const std::string& PackagePath = Line.Operands[1];

    std::string ErrorText;
    if (!CheckSetupFiles(SetupPath, PackagePath, ErrorText))
        return Fail(ErrorText);

    // An output that is one of the inputs would be lost when the output replaces it.
    std::vector<std::string> Outputs{Line.OutputPath};
    if (!Line.HeaderPath.empty())
        Outputs.push_back(Line.HeaderPath);
    for (const std::string& Output : Outputs)
        if (IsSameFile(Output, SetupPath) || IsSameFile(Output, PackagePath))
            return Fail("the output " + Output + " is one of the input files");
    // Only when a header was asked for are there two outputs to compare.
    if (Outputs.size() == 2 && IsSameFile(Outputs[0], Outputs[1]))
        return Fail("the packet and the header would be the same file");

    // Opened before packing, so an unusable output path fails before the long encode.
    PendingFile Packet, Header;
    if (!OpenPendingFile(Line.OutputPath, Packet, ErrorText))
        return Fail(ErrorText);
    if (!Line.HeaderPath.empty() && !OpenPendingFile(Line.HeaderPath, Header, ErrorText))
        return Fail(ErrorText);

    std::vector<unsigned char> Stored;
    size_t SetupSplitOffset = 0;
    PackFigures Figures;
    if (!PackSetupFiles(SetupPath, PackagePath, Stored, SetupSplitOffset, Figures, ErrorText))
        return Fail(ErrorText);

    if (!WritePendingFile(Packet, Stored.data(), Stored.size(), ErrorText))
        return Fail(ErrorText);
    if (!Line.HeaderPath.empty())
    {
        // The header records the packet's stored size and the setup program's length, the two
        // figures a launcher build needs.
        const std::string Text = SizesHeaderText(Stored.size(), SetupSplitOffset);
        if (!WritePendingFile(Header, Text.data(), Text.size(), ErrorText))
            return Fail(ErrorText);
    }
    // The packet is committed first; if the header's commit then fails, the committed packet is
    // removed below.
    if (!CommitPendingFile(Packet, ErrorText))
        return Fail(ErrorText);
    if (!Line.HeaderPath.empty() && !CommitPendingFile(Header, ErrorText))
    {
        // A packet without the header that describes it would be built into a launcher that
        // refuses it; take it back.
        std::remove(Line.OutputPath.c_str());
        return Fail(ErrorText);
    }

    // The figures go to standard output; progress and errors go to standard error.
    std::printf("SetupSplitOffset: %zu\n", SetupSplitOffset);
    std::printf("Expanded size:    %zu\n", Figures.ExpandedSize);
    std::printf("Inflated size:    %zu\n", Figures.InflatedSize);
    // The percent is guarded against an expanded size of zero.
    std::printf("Stored size:      %zu (%.1f%% of expanded)\n", Figures.StoredSize,
                Figures.ExpandedSize != 0 ? 100.0 * double(Figures.StoredSize) / double(Figures.ExpandedSize) : 0.0);
    // The total is the sum of the three stage times PackExpandedOutput measured.
    std::printf("Time:             %.2f s (encode %.2f s, deflate %.2f s, check %.2f s)\n",
                Figures.EncodeSeconds + Figures.DeflateSeconds + Figures.VerifySeconds, Figures.EncodeSeconds,
                Figures.DeflateSeconds, Figures.VerifySeconds);
    return 0;
}

// Reads a packet, or the packet of a launcher that make wrote, and inflates it as the launcher
// would. Stored ends up holding the packet alone; SplitOffset is the launcher's record's, or -1
// for a packet file.
bool ReadPacketBlock(const std::string& PacketPath, std::vector<unsigned char>& Stored, LauncherBlock& Block,
                     int32_t& SplitOffset, std::string& ErrorText)
{
    // The whole file is read first; what follows decides whether it is a bare packet or an image
    // that carries one.
    if (!ReadWholeFile(PacketPath, Stored, ErrorText))
        return false;
    SplitOffset = -1;
    // A packet opens with its inflated size and a zlib stream: a file with a program image's
    // headers is a launcher, or a stub given in its place.
    ImageLayout Layout;
    std::string NoImage;
    // The reason in NoImage is dropped: a file that is not a program image is simply taken as a
    // bare packet.
    if (ReadImageLayout(Stored, Layout, NoImage))
    {
        FoundPacket Found;
        // The image's packet section is located; the packet's bytes and the recorded split offset
        // are returned in Found.
        if (!ReadLauncherPacket(Stored, Layout, Found, ErrorText))
        {
            ErrorText = PacketPath + ": it is a program image without a packet that a launcher could use: " + ErrorText;
            return false;
        }
        SplitOffset = Found.SplitOffset;
        // The new vector is built in full from Found's range before it replaces Stored.
        Stored = std::vector<unsigned char>(Found.Packet, Found.Packet + Found.StoredSize);
    }
    // The launcher's own inflate is used here, so a packet it would refuse is refused here too,
    // with the path in front of the reason.
    if (!DecompressStoredPacket(Stored.data(), Stored.size(), Block, ErrorText))
    {
        ErrorText = PacketPath + ": " + ErrorText;
        return false;
    }
    return true;
}

int RunUnpack(const CommandLine& Line)
{
    // --header belongs to pack alone and is refused here.
    if (Line.Operands.size() != 1 || Line.OutputPath.empty() || !Line.HeaderPath.empty())
        return UsageError("unpack needs PACKET -o OUTPUT");
    const std::string& PacketPath = Line.Operands[0];
    // Checked before the output is opened, so the packet is not replaced before it is read.
    if (IsSameFile(PacketPath, Line.OutputPath))
        return Fail("the output " + Line.OutputPath + " is the packet itself");

    std::string ErrorText;
    PendingFile Output;
    // Opened before the reading, so an unusable output path fails at once.
    if (!OpenPendingFile(Line.OutputPath, Output, ErrorText))
        return Fail(ErrorText);
    std::vector<unsigned char> Stored;
    LauncherBlock Block, Expanded;
    int32_t SplitOffset = -1;
    if (!ReadPacketBlock(PacketPath, Stored, Block, SplitOffset, ErrorText))
        return Fail(ErrorText);
    // The packet's bytes are no longer needed once Block holds the inflated block.
    Stored = std::vector<unsigned char>();
    // The expansion is the setup program followed by the package file, written as one file.
    if (!ExpandBlock(Block.Data, size_t(Block.Size), Expanded, ErrorText))
        return Fail(PacketPath + ": " + ErrorText);
    if (!WritePendingFile(Output, Expanded.Data, size_t(Expanded.Size), ErrorText) ||
        !CommitPendingFile(Output, ErrorText))
        return Fail(ErrorText);
    std::printf("Expanded size: %d\n", Expanded.Size);
    // The split offset is known only when the input was a launcher; a bare packet leaves it at -1.
    if (SplitOffset >= 0)
        std::printf("SetupSplitOffset: %d\n", SplitOffset);
    return 0;
}

// Name is padded to 17 columns to line up with the other fields. Ranges are printed only when
// there is at least one token, since AddToken sets the shortest length from the first token.
void PrintTokenFigures(const char* Name, const TokenFigures& Figures, bool WithDistances)
{
    std::printf("%-17s %llu tokens, %llu bytes", Name, static_cast<unsigned long long>(Figures.Count),
                static_cast<unsigned long long>(Figures.Bytes));
    if (Figures.Count != 0)
    {
        std::printf(", lengths %u..%u", Figures.ShortestLength, Figures.LongestLength);
        // Literals have no distance, so only references print one.
        if (WithDistances)
            std::printf(", distances %u..%u", Figures.NearestDistance, Figures.FurthestDistance);
    }
    std::printf("\n");
}

int RunInfo(const CommandLine& Line)
{
    // info takes no outputs; -o and --header are refused.
    if (Line.Operands.size() != 1 || !Line.OutputPath.empty() || !Line.HeaderPath.empty())
        return UsageError("info needs PACKET only");
    const std::string& PacketPath = Line.Operands[0];
    std::string ErrorText;
    std::vector<unsigned char> Stored;
    LauncherBlock Block;
    int32_t SplitOffset = -1;
    if (!ReadPacketBlock(PacketPath, Stored, Block, SplitOffset, ErrorText))
        return Fail(ErrorText);
    // The summary refuses exactly the blocks that the launcher's expansion refuses.
    BlockSummary Summary;
    // Reads the block's header and walks every token, so a block the launcher cannot expand prints
    // no figures.
    if (!SummariseBlock(Block.Data, size_t(Block.Size), Summary, ErrorText))
        return Fail(PacketPath + ": its block does not expand: " + ErrorText);
    if (SplitOffset >= 0)
        std::printf("SetupSplitOffset: %d (the launcher's packet section)\n", SplitOffset);
    // The size of the packet alone, even when the input was a launcher.
    std::printf("Stored size:      %zu\n", Stored.size());
    std::printf("InflatedSize:     %d\n", Block.Size);
    // Printed as a fixed word, since SummariseBlock has already accepted the block's signature.
    std::printf("Signature:        ucs1\n");
    std::printf("OutputSize:       %d\n", Summary.OutputSize);
    std::printf("InputSize:        %d\n", Summary.InputSize);
    std::printf("ReferenceCount:   %d\n", Summary.ReferenceCount);
    PrintTokenFigures("Literals:", Summary.Literals, false);
    PrintTokenFigures("References:", Summary.References, true);
    // What the launcher takes but PackSetup would not have written.
    std::vector<unsigned char> Strict;
    // A strict inflate in PackSetup's own form. When it fails, the note gives its reason;
    // otherwise any bytes beyond InputSize are reported. For example, InflatedSize 1000 with
    // InputSize 990 prints 10 bytes.
    if (!InflateStoredPacket(Stored.data(), Stored.size(), Strict, ErrorText))
        std::printf("Note:             not in the form PackSetup writes: %s\n", ErrorText.c_str());
    else if (Summary.InputSize != Block.Size)
        std::printf("Note:             %d bytes after InputSize, which the launcher ignores\n",
                    Block.Size - Summary.InputSize);
    return 0;
}

// A positive decimal number of at most 31 bits, or -1.
int32_t ParseSetupSize(const std::string& Text)
{
    // Held in 64 bits, so Value * 10 + digit is at most INT32_MAX * 10 + 9 and cannot overflow
    // before the test.
    int64_t Value = 0;
    for (const char Digit : Text)
    {
        // A sign, a space or any other non-digit gives -1, and so does a value past INT32_MAX:
        // "2147483648" is refused, while "007" gives 7.
        if (Digit < '0' || Digit > '9' || (Value = Value * 10 + (Digit - '0')) > INT32_MAX)
            return -1;
    }
    // An empty text and zero both give -1, since the setup program is never empty.
    return Text.empty() || Value == 0 ? -1 : int32_t(Value);
}

int RunMake(const CommandLine& Line)
{
    // The form is chosen by --packet: a packet written by pack, or the two files packed here.
    const bool FromPacket = !Line.PacketPath.empty();
    // Operands must number 0 with --packet and 2 without. "SetupSize.empty() == FromPacket" is
    // true exactly when --setup-size is missing with --packet, or given without it.
    if (Line.StubPath.empty() || Line.OutputPath.empty() || !Line.HeaderPath.empty() ||
        Line.Operands.size() != (FromPacket ? 0u : 2u) || Line.SetupSize.empty() == FromPacket)
        return UsageError("make needs --stub STUB SETUP_PROGRAM PACKAGE_FILE -o LAUNCHER, "
                          "or --stub STUB --packet PACKET --setup-size BYTES -o LAUNCHER");
    // Without --packet the size is left at 0, which passes the next test; PackSetupFiles supplies
    // the real offset later.
    const int32_t SetupSize = FromPacket ? ParseSetupSize(Line.SetupSize) : 0;
    if (SetupSize < 0)
        return UsageError("--setup-size needs the setup program's size: a number from 1 to " +
                          std::to_string(INT32_MAX));

    std::string ErrorText;
    // Every input the output must not overwrite: the stub, and either the packet or the two files.
    std::vector<std::string> Inputs{Line.StubPath};
    if (FromPacket)
        Inputs.push_back(Line.PacketPath);
    else
    {
        Inputs.insert(Inputs.end(), Line.Operands.begin(), Line.Operands.end());
        // The two files' sizes are checked only in the form that packs them here.
        if (!CheckSetupFiles(Line.Operands[0], Line.Operands[1], ErrorText))
            return Fail(ErrorText);
    }
    // The stub above all is never written: the launcher is a new file.
    for (const std::string& Input : Inputs)
        if (IsSameFile(Line.OutputPath, Input))
            return Fail("the output " + Line.OutputPath + " is one of the input files");

    // The stub first, so that a wrong one is refused before any long work is done.
    std::vector<unsigned char> Stub;
    // Read and checked before any packing or inflating, so a wrong stub is refused quickly.
    if (!ReadWholeFile(Line.StubPath, Stub, ErrorText))
        return Fail(ErrorText);
    if (!CheckStubImage(Stub, ErrorText))
        return Fail("the stub '" + Line.StubPath + "' " + ErrorText + "; nothing was written");
    // Opened only after the stub has passed.
    PendingFile Output;
    if (!OpenPendingFile(Line.OutputPath, Output, ErrorText))
        return Fail(ErrorText);

    std::vector<unsigned char> Stored;
    // Taken from --setup-size; in the other form PackSetupFiles sets it to the setup program's
    // length.
    size_t SetupSplitOffset = size_t(SetupSize);
    if (FromPacket)
    {
        // Taken only when the launcher's own stages take it, and it holds the whole setup program.
        LauncherBlock Block, Expanded;
        int32_t SplitOffset = -1;
        // A launcher given as --packet is read from its packet section, which also yields its
        // recorded split offset.
        if (!ReadPacketBlock(Line.PacketPath, Stored, Block, SplitOffset, ErrorText))
            return Fail(ErrorText + "; nothing was written");
        // A launcher's own recorded split must agree with --setup-size.
        if (SplitOffset >= 0 && SplitOffset != SetupSize)
            return Fail(Line.PacketPath + ": the launcher's setup program is " + std::to_string(SplitOffset) +
                        " bytes, not --setup-size's " + Line.SetupSize + "; nothing was written");
        // The expansion is used only for this check and is freed when the block ends; only Stored
        // goes into the launcher.
        if (!ExpandBlock(Block.Data, size_t(Block.Size), Expanded, ErrorText))
            return Fail(Line.PacketPath + ": " + ErrorText + "; nothing was written");
        // A setup size beyond the expansion would leave no full setup program to split off.
        if (Expanded.Size < SetupSize)
            return Fail(Line.PacketPath + ": it expands to " + std::to_string(Expanded.Size) +
                        " bytes, fewer than the setup program's " + std::to_string(SetupSize) + "; nothing was written");
    }
    else
    {
        PackFigures Figures;
        if (!PackSetupFiles(Line.Operands[0], Line.Operands[1], Stored, SetupSplitOffset, Figures, ErrorText))
            return Fail(ErrorText);
    }

    std::vector<unsigned char> Launcher;
    // The cast keeps the value, since every path has held the setup size to INT32_MAX or below.
    if (!MakeLauncherImage(Stub, Stored.data(), Stored.size(), int32_t(SetupSplitOffset), Launcher, ErrorText))
        return Fail(ErrorText + "; nothing was written");
    if (!WritePendingFile(Output, Launcher.data(), Launcher.size(), ErrorText) || !CommitPendingFile(Output, ErrorText))
        return Fail(ErrorText);
    std::printf("SetupSplitOffset: %zu\n", SetupSplitOffset);
    std::printf("Stored size:      %zu\n", Stored.size());
    std::printf("Launcher size:    %zu (stub %zu)\n", Launcher.size(), Stub.size());
    return 0;
}

// Help is given only when it is the sole argument; "PackSetup pack --help" is refused as an
// unknown option.
int Run(int ArgumentCount, char** Arguments)
{
    CommandLine Line;
    std::string ErrorText;
    if (ArgumentCount == 2 && (std::string(Arguments[1]) == "--help" || std::string(Arguments[1]) == "-h"))
    {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (!ParseCommandLine(ArgumentCount, Arguments, Line, ErrorText))
        return UsageError(ErrorText);
    // Refused for every other command, since only RunMake reads these fields.
    if (Line.Command != "make" && (!Line.StubPath.empty() || !Line.PacketPath.empty() || !Line.SetupSize.empty()))
        return UsageError("--stub, --packet and --setup-size are make's");
    if (Line.Command == "make")
        return RunMake(Line);
    if (Line.Command == "pack")
        return RunPack(Line);
    if (Line.Command == "unpack")
        return RunUnpack(Line);
    if (Line.Command == "info")
        return RunInfo(Line);
    return UsageError("unknown command " + Line.Command);
}

} // namespace

// The interrupt handling is set up before any pending file can be opened.
int main(int ArgumentCount, char** Arguments)
{
    RemovePendingFilesOnInterrupt();
    try
    {
        return Run(ArgumentCount, Arguments);
    }
    catch (const std::bad_alloc&)
    {
        // Wherever memory ran out (the launcher's stages included: tools/PackerMemory.cpp), the
        // pending files have been taken back on the way here.
        return Fail("out of memory; nothing was written");
    }
    catch (const std::exception& Error)
    {
        // Any other exception is reported with its own text and the same closing words.
        return Fail(std::string(Error.what()) + "; nothing was written");
    }
}
