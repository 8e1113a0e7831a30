// The real launcher as a process: real payloads, real files in a temporary directory of the
// test's own, a real setup program. On POSIX the error box is a line on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "TestFolder.h"
#include "probe/FileIdentity.h"

extern char** environ;

namespace
{
const std::string LauncherDir = TALVORIN_LAUNCHER_DIR;

struct LauncherRun
{
    int ExitStatus;
    std::string Errors;
};

struct RunOptions
{
    std::string TempDir;
    std::string WorkDir = LauncherDir;
    std::map<std::string, std::string> Environment;
    rlim_t AddressSpaceLimit = 0;
    rlim_t FileSizeLimit = RLIM_INFINITY;  // past it a write is cut short or refused
    bool IgnoreChildSignal = false;  // as `env --ignore-signal=CHLD` starts a program
};

// A launcher started and not yet waited for.
struct StartedLauncher
{
    pid_t Child;
    int Errors;  // the reading end of its standard error
};

StartedLauncher StartLauncher(const std::string& Program, const std::vector<std::string>& Arguments,
                              const RunOptions& Options)
{
    int Pipe[2];
    EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    const pid_t Child = fork();
    if (Child == 0)
    {
        dup2(Pipe[1], STDERR_FILENO);
        if (Options.IgnoreChildSignal)
            signal(SIGCHLD, SIG_IGN);
        // A descriptor the launcher inherits and must not hand on to the setup program.
        (void)!open("/dev/null", O_RDONLY);
        if (chdir(Options.WorkDir.c_str()) != 0)
            _exit(120);
        setenv("TMPDIR", Options.TempDir.c_str(), 1);
        for (const auto& [Name, Value] : Options.Environment)
            setenv(Name.c_str(), Value.c_str(), 1);
        // The launcher is this process once it is started: the probe can look at its mappings.
        setenv("TALVORIN_PROBE_MAPS", ("/proc/" + std::to_string(getpid()) + "/maps").c_str(), 1);
        if (Options.FileSizeLimit != RLIM_INFINITY)
        {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        if (Options.AddressSpaceLimit != 0)
        {
            const rlimit Limit{Options.AddressSpaceLimit, Options.AddressSpaceLimit};
            setrlimit(RLIMIT_AS, &Limit);
        }
        std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
        for (const std::string& Argument : Arguments)
            Argv.push_back(const_cast<char*>(Argument.c_str()));
        Argv.push_back(nullptr);
        execv(Program.c_str(), Argv.data());
        _exit(121);
    }
    close(Pipe[1]);
    return StartedLauncher{Child, Pipe[0]};
}

// Its exit status (1000 and the signal's number when a signal ended it) and standard error.
LauncherRun FinishLauncher(const StartedLauncher& Started)
{
    LauncherRun Run{-1, ""};
    char Chunk[4096];
    ssize_t Count;
    while ((Count = read(Started.Errors, Chunk, sizeof Chunk)) > 0)
        Run.Errors.append(Chunk, size_t(Count));
    close(Started.Errors);
    int Status = 0;
    waitpid(Started.Child, &Status, 0);
    Run.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
    return Run;
}

LauncherRun RunLauncher(const std::string& Program, const std::vector<std::string>& Arguments, const RunOptions& Options)
{
    return FinishLauncher(StartLauncher(Program, Arguments, Options));
}

// What this machine can show. A 32-bit build runs here through QEMU's user mode where the kernel
// has no 32-bit support of its own, and two things the tests rely on do not hold there: its
// posix_spawn turns vfork into fork, so the parent learns of a failed exec only from the child's
// exit status; and an address-space limit is QEMU's, not the program's (the guest's 4 GiB are
// reserved by QEMU, and the guest's own allocations never meet the limit).

// True when posix_spawn reports that a file is no program.
bool SpawnReportsExecFailure()
{
    static const bool Reports = [] {
        TestFolder Folder;
        const std::string NotAProgram = Folder / "not-a-program";
        WriteFileText(NotAProgram, "text, not a program\n");
        chmod(NotAProgram.c_str(), 0700);
        char* Argv[] = {const_cast<char*>(NotAProgram.c_str()), nullptr};
        pid_t Child;
        if (posix_spawn(&Child, NotAProgram.c_str(), nullptr, nullptr, Argv, environ) != 0)
            return true;
        int Status;
        waitpid(Child, &Status, 0);
        return false;
    }();
    return Reports;
}

// True when an address-space limit of Limit bytes keeps a program of this build from having
// twice that much memory.
bool AddressLimitBinds(rlim_t Limit)
{
    TestFolder Temp;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.AddressSpaceLimit = Limit;
    Options.Environment = {{"TALVORIN_PROBE_ALLOCATE", std::to_string(2 * Limit >> 20)}};
    return RunLauncher(LauncherDir + "/ProbeSetup", {}, Options).ExitStatus == 1;
}

std::set<std::string> NamesIn(const std::filesystem::path& Folder)
{
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.insert(Entry.path().filename().string());
    return Names;
}

std::set<std::string> NamesIn(const TestFolder& Folder)
{
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path))
        Names.insert(Entry.path().filename().string());
    return Names;
}

std::map<std::string, std::string> ReadRecord(const std::string& Path)
{
    std::map<std::string, std::string> Record;
    std::istringstream Lines(ReadFileText(Path));
    std::string Line;
    while (std::getline(Lines, Line))
    {
        const size_t Equals = Line.find('=');
        Record[Line.substr(0, Equals)] = Line.substr(Equals + 1);
    }
    return Record;
}

std::string Launcher(const char* Name)
{
    return LauncherDir + "/" + Name;
}

const char* const FileNames[] = {"zlib.dll", "Talvorin_Setup.exe", "Talvorin_Setup.pak"};


TEST(LauncherProcess, RunsTheSetupProgramWithItsArgumentsAndLeavesNothing)
{
    TestFolder Temp, Work, Records;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.WorkDir = Work.Path.string();
    Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}, {"TALVORIN_PROBE_EXIT", "7"}};
    const LauncherRun Run = RunLauncher(Launcher("ProbeLauncher"), {"a", "b c", "", "x\ty", "\xE9t\xE9"}, Options);
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Errors, "");
    EXPECT_TRUE(NamesIn(Temp).empty());

    const auto Record = ReadRecord(Records / "probe");
    // The quoted "b c" and the tab are read by the launcher as one argument each and passed on
    // unquoted, so the setup program sees their words apart; the empty argument is dropped.
    const std::vector<std::string> Expected = {Temp / "Talvorin_Setup.exe", "a", "b", "c", "x", "y", "\xE9t\xE9",
                                               "/install=" + Launcher("ProbeLauncher")};
    ASSERT_EQ(Record.at("argc"), std::to_string(Expected.size()));
    for (size_t Index = 0; Index < Expected.size(); ++Index)
        EXPECT_EQ(Record.at("arg" + std::to_string(Index)), Expected[Index]) << Index;
    EXPECT_EQ(Record.at("cwd"), Work.Path.string());
    EXPECT_EQ(Record.at("size zlib.dll"), std::to_string(std::filesystem::file_size(TALVORIN_ZLIB_IMAGE_FILE)));
    EXPECT_EQ(Record.at("size Talvorin_Setup.exe"), std::to_string(std::filesystem::file_size(LauncherDir + "/ProbeSetup")));
    EXPECT_EQ(Record.at("size Talvorin_Setup.pak"), "300000");
    EXPECT_EQ(Record.at("library loaded"), "1");
    EXPECT_EQ(Record.at("descriptors"), "0,1,2") << "nothing beyond standard input, output and error";
}

TEST(LauncherProcess, InstallSwitchNamesTheFullPathWhenStartedByARelativeName)
{
    TestFolder Temp, Records;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}};
    const LauncherRun Run = RunLauncher("./ProbeLauncher", {}, Options);
    EXPECT_EQ(Run.ExitStatus, 0);
    const auto Record = ReadRecord(Records / "probe");
    EXPECT_EQ(Record.at("argc"), "2");
    EXPECT_EQ(Record.at("arg1"), "/install=" + Launcher("ProbeLauncher"));
    EXPECT_TRUE(NamesIn(Temp).empty());
}

// The setup program's line is split by the rule the launcher reads its own line by, on POSIX as
// Windows hands the setup program its line whole. A launcher whose file name ends in a double
// quote and a space puts a lone double quote at the end of that line: by the rule it ends the
// arguments, and no empty argument reaches the setup program.
TEST(LauncherProcess, SetupProgramLineIsReadByTheLaunchersRule)
{
    TestFolder Temp, Records, Folder;
    const std::string Copy = Folder / "Launcher\" ";
    std::filesystem::copy_file(Launcher("ProbeLauncher"), Copy);
    std::filesystem::permissions(Copy, std::filesystem::perms::owner_all);
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}};
    const LauncherRun Run = RunLauncher(Copy, {"a"}, Options);
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Errors, "");
    const auto Record = ReadRecord(Records / "probe");
    EXPECT_EQ(Record.at("argc"), "3");
    EXPECT_EQ(Record.at("arg1"), "a");
    EXPECT_EQ(Record.at("arg2"), "/install=" + (Folder / "Launcher"));
}

struct FailureCase
{
    const char* Name;
    const char* Launcher;
    void (*Prepare)(const TestFolder&);
    std::string (*Message)(const TestFolder&);  // the whole message, or its start when SystemTextFollows
    bool SystemTextFollows;
    std::set<std::string> Left;
    bool NeedsReportedExecFailure = false;
    rlim_t (*FileSizeLimit)() = nullptr;
};

void PrintTo(const FailureCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

void Nothing(const TestFolder&)
{
}

class LauncherFailure : public testing::TestWithParam<FailureCase>
{
};

TEST_P(LauncherFailure, ShowsItsMessageCleansUpAndExitsZero)
{
    const FailureCase& C = GetParam();
    if (C.NeedsReportedExecFailure && !SpawnReportsExecFailure())
        GTEST_SKIP() << "posix_spawn here cannot report a failed exec (QEMU's user mode, which runs 32-bit "
                        "programs on this machine, turns its vfork into a fork)";
    TestFolder Temp;
    C.Prepare(Temp);
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    if (C.FileSizeLimit != nullptr)
        Options.FileSizeLimit = C.FileSizeLimit();
    const LauncherRun Run = RunLauncher(Launcher(C.Launcher), {"/silent"}, Options);
    EXPECT_EQ(Run.ExitStatus, 0);
    const std::string Box = "Talvorin Setup: error: " + C.Message(Temp);
    if (C.SystemTextFollows)
    {
        EXPECT_EQ(Run.Errors.rfind(Box, 0), 0u) << Run.Errors;
        EXPECT_GT(Run.Errors.size(), Box.size() + 1) << "the system text is missing";
    }
    else
    {
        EXPECT_EQ(Run.Errors, Box + "\n");
    }
    EXPECT_EQ(NamesIn(Temp), C.Left);
}

const FailureCase FailureCases[] = {
    // The file size limit refuses any write; then it lets the library through and cuts short the
    // setup program or, where the probe is smaller than the library, the package.
    {"LibraryFileCannotBeWritten", "ProbeLauncher", Nothing,
     [](const TestFolder& T) { return "Failed to write to file: " + (T / "zlib.dll") + "\r\nFile too large"; }, false,
     {}, false, [] { return rlim_t(0); }},
    {"SetupFileCannotBeWritten", "ProbeLauncher", Nothing,
     [](const TestFolder& T) {
         const bool ProgramFits = std::filesystem::file_size(LauncherDir + "/ProbeSetup") <=
                                  std::filesystem::file_size(TALVORIN_ZLIB_IMAGE_FILE);
         return "Failed to write to file: " + (T / (ProgramFits ? "Talvorin_Setup.pak" : "Talvorin_Setup.exe")) + "\r\n";
     },
     true, {}, false, [] { return rlim_t(std::filesystem::file_size(TALVORIN_ZLIB_IMAGE_FILE)); }},
    {"LibraryIsNoLibrary", "NotALibraryLauncher",
     [](const TestFolder& T) {
         // What an earlier run left goes too, although this run never writes it.
         WriteFileText(T / "Talvorin_Setup.exe", "old");
         WriteFileText(T / "Talvorin_Setup.pak", "old");
     },
     [](const TestFolder& T) { return "Failed to load library: " + (T / "zlib.dll") + "\r\n"; }, true, {}},
    {"LibraryLacksAnEntryPoint", "LackingExportLauncher", Nothing,
     [](const TestFolder&) { return std::string("One or more functions are missing from the compression library."); },
     false, {}},
    {"StreamFailsItsChecksum", "Damaged-adlerLauncher", Nothing,
     [](const TestFolder&) { return std::string("Failed to decompress packet: Compression data error"); }, false, {}},
    {"WrongSignature", "Damaged-signatureLauncher", Nothing,
     [](const TestFolder&) { return std::string("Failed to expand packet: Compressed data has an invalid signature"); },
     false, {}},
    {"OutputShorterThanTheSetupProgram", "Damaged-splitLauncher", Nothing,
     [](const TestFolder&) {
         return std::string("Failed to expand packet: Expanded data is shorter than the setup program");
     },
     false, {}},
    {"SetupProgramCannotStart", "NotAProgramLauncher", Nothing,
     [](const TestFolder& T) {
         return "Failed to execute program: " + (T / "Talvorin_Setup.exe") + "\r\nExec format error";
     },
     false, {}, true},
};

INSTANTIATE_TEST_SUITE_P(WaysOut, LauncherFailure, testing::ValuesIn(FailureCases),
                         [](const testing::TestParamInfo<FailureCase>& Info) { return std::string(Info.param.Name); });

// What others put at the three names before the launcher runs is removed, never written into
// and never what the setup program finds: it keeps its file object and its content (a second
// name of the test's own holds on to it), and the launcher runs as it would have without it.
TEST(LauncherProcess, PlantedFilesAreNeverWhatTheSetupProgramFinds)
{
    struct Case
    {
        const char* Name;
        void (*Plant)(const TestFolder& Temp, const TestFolder& Kept, const char* Name);
    };
    const Case Cases[] = {
        {"Files",
         [](const TestFolder& Temp, const TestFolder&, const char* Name) {
             WriteFileText(Temp / Name, std::string("planted as ") + Name);
             chmod((Temp / Name).c_str(), 0666);
         }},
        {"LinksToFilesOfOthers",
         [](const TestFolder& Temp, const TestFolder& Kept, const char* Name) {
             WriteFileText(Kept / (std::string("target ") + Name), std::string("planted as ") + Name);
             ASSERT_EQ(symlink((Kept / (std::string("target ") + Name)).c_str(), (Temp / Name).c_str()), 0);
         }},
    };
    for (const Case& C : Cases)
    {
        TestFolder Temp, Kept, Records;
        std::map<std::string, std::string> Planted;
        for (const char* Name : FileNames)
        {
            C.Plant(Temp, Kept, Name);
            Planted[Name] = FileIdentity(Temp / Name);
            ASSERT_EQ(link((Temp / Name).c_str(), (Kept / Name).c_str()), 0);
        }
        RunOptions Options;
        Options.TempDir = Temp.Path.string();
        Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}};
        const LauncherRun Run = RunLauncher(Launcher("ProbeLauncher"), {}, Options);
        EXPECT_EQ(Run.ExitStatus, 0) << C.Name;
        EXPECT_EQ(Run.Errors, "") << C.Name;
        const auto Record = ReadRecord(Records / "probe");
        EXPECT_EQ(Record.at("library loaded"), "1") << C.Name;
        EXPECT_EQ(Record.at("size Talvorin_Setup.pak"), "300000") << C.Name;
        for (const char* Name : FileNames)
        {
            EXPECT_NE(Record.at(std::string("identity ") + Name), Planted[Name]) << C.Name << ": " << Name;
            EXPECT_EQ(FileIdentity(Kept / Name), Planted[Name]) << C.Name << ": " << Name;
            EXPECT_EQ(ReadFileText(Kept / Name), std::string("planted as ") + Name) << C.Name << ": " << Name;
        }
        EXPECT_TRUE(NamesIn(Temp).empty()) << C.Name;
    }
}

// Ways a launcher is started that a test run otherwise never tries.
TEST(LauncherProcess, RunsWhateverWayItIsStarted)
{
    struct Case
    {
        const char* Name;
        bool IgnoreChildSignal;  // the system then reaps the setup program itself
        bool RelativeTempDir;    // the temporary directory named from the current directory
    };
    const Case Cases[] = {{"ChildSignalsIgnored", true, false}, {"RelativeTemporaryDirectory", false, true}};
    for (const Case& C : Cases)
    {
        TestFolder Work, Records;
        const std::string Temp = Work / "temp";
        std::filesystem::create_directory(Temp);
        RunOptions Options;
        Options.TempDir = C.RelativeTempDir ? "temp" : Temp;
        Options.WorkDir = Work.Path.string();
        Options.IgnoreChildSignal = C.IgnoreChildSignal;
        // Long enough that a launcher that does not wait has removed the files by then.
        Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}, {"TALVORIN_PROBE_PAUSE", "300"}};
        const LauncherRun Run = RunLauncher(Launcher("ProbeLauncher"), {}, Options);
        EXPECT_EQ(Run.ExitStatus, 0) << C.Name;
        EXPECT_EQ(Run.Errors, "") << C.Name;
        const auto Record = ReadRecord(Records / "probe");
        EXPECT_EQ(Record.at("arg0"), Temp + "/Talvorin_Setup.exe") << C.Name << ": every path is a full path";
        EXPECT_EQ(Record.at("size Talvorin_Setup.pak"), "300000") << C.Name;
        EXPECT_EQ(Record.at("library loaded"), "1") << C.Name;
        EXPECT_TRUE(NamesIn(Temp).empty()) << C.Name;
    }
}

// Two launchers started at once in one temporary directory take the same three names from
// each other. Either may fail with a message (its file gone or changed under it), but neither
// may write into a file the other has loaded or is running, and neither may crash.
TEST(LauncherProcess, TwoLaunchersAtOnceInOneDirectory)
{
    TestFolder Temp;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.Environment = {{"TALVORIN_PROBE_PAUSE", "50"}};
    for (int Round = 0; Round < 8; ++Round)
    {
        const StartedLauncher First = StartLauncher(Launcher("ProbeLauncher"), {}, Options);
        const StartedLauncher Second = StartLauncher(Launcher("ProbeLauncher"), {}, Options);
        for (const LauncherRun& Run : {FinishLauncher(First), FinishLauncher(Second)})
        {
            EXPECT_EQ(Run.ExitStatus, 0) << "round " << Round << ": " << Run.Errors;
            const bool OneMessage = Run.Errors.rfind("Talvorin Setup: error: Failed to ", 0) == 0 &&
                                    Run.Errors.find("Talvorin Setup:", 1) == std::string::npos;
            EXPECT_TRUE(Run.Errors.empty() || OneMessage) << "round " << Round << ": " << Run.Errors;
        }
        EXPECT_TRUE(NamesIn(Temp).empty()) << "round " << Round;
    }
}

// Many runs in a row through one temporary directory, every way out that a payload or the
// setup program can produce among them: nothing of any run stays behind.
TEST(LauncherProcess, RepeatedRunsLeaveNothingBehind)
{
    TestFolder Temp, Records;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.Environment = {{"TALVORIN_PROBE_RECORD", Records / "probe"}, {"TALVORIN_PROBE_EXIT", "3"}};
    const char* const Launchers[] = {"ProbeLauncher",         "NotALibraryLauncher",       "LackingExportLauncher",
                                     "Damaged-adlerLauncher", "Damaged-signatureLauncher", "Damaged-splitLauncher",
                                     "NotAProgramLauncher"};
    // Where a failed exec cannot be reported, the launcher around a file that is no program ends
    // without a message; it must still leave nothing behind.
    const int FailingLaunchers = SpawnReportsExecFailure() ? 6 : 5;
    int Messages = 0;
    for (int Round = 0; Round < 4; ++Round)
        for (const char* Name : Launchers)
        {
            const LauncherRun Run = RunLauncher(Launcher(Name), {"/round", std::to_string(Round)}, Options);
            ASSERT_EQ(Run.ExitStatus, 0) << Name;
            Messages += Run.Errors.empty() ? 0 : 1;
            ASSERT_TRUE(NamesIn(Temp).empty()) << Name << " left files behind in round " << Round;
        }
    EXPECT_EQ(Messages, 4 * FailingLaunchers) << "one message for every failing run, none for the good ones";
    EXPECT_EQ(ReadRecord(Records / "probe").at("arg2"), "3");
}

TEST(LauncherProcess, NoTemporaryDirectoryTouchesNothing)
{
    RunOptions Options;
    Options.TempDir = "/" + std::string(300, 'd');
    const LauncherRun Run = RunLauncher(Launcher("ProbeLauncher"), {}, Options);
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Errors, "Talvorin Setup: error: Failed to determine location of temporary directory.\n");
}

TEST(LauncherProcess, ExhaustedMemoryStopsAtOnceWith203)
{
#if defined(TALVORIN_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit that would show this";
#endif
    // Room for the process and its library, not for the gigabyte the packet expands to.
    const rlim_t Limit = rlim_t(256) << 20;
    if (!AddressLimitBinds(Limit))
        GTEST_SKIP() << "an address-space limit does not bind a program of this build here (QEMU's user mode, "
                        "which runs 32-bit programs on this machine, keeps the limit to itself)";
    TestFolder Temp;
    RunOptions Options;
    Options.TempDir = Temp.Path.string();
    Options.AddressSpaceLimit = Limit;
    const LauncherRun Run = RunLauncher(Launcher("Damaged-hugeLauncher"), {}, Options);
    EXPECT_EQ(Run.ExitStatus, 203);
    EXPECT_EQ(Run.Errors, "Talvorin Setup: Setup cannot continue: the system is out of memory.\n");
    EXPECT_EQ(NamesIn(Temp), std::set<std::string>{"zlib.dll"}) << "no cleanup runs";
}
}  // namespace
