// Temporary paths, writing a block to a real file, and the system texts in the messages.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ErrorReport.h"
#include "TempFiles.h"
#include "TestFolder.h"

namespace
{
struct EnvironmentValue
{
    std::string Name;
    std::string Saved;
    bool Had;
    EnvironmentValue(const char* Variable, const char* Value) : Name(Variable)
    {
        const char* Old = std::getenv(Variable);
        Had = Old != nullptr;
        Saved = Had ? Old : "";
        if (Value != nullptr)
            setenv(Variable, Value, 1);
        else
            unsetenv(Variable);
    }
    ~EnvironmentValue()
    {
        if (Had)
            setenv(Name.c_str(), Saved.c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
};

TEST(TrimSystemText, DropsTrailingPeriodsSpacesAndControlsOnly)
{
    struct Case
    {
        std::string Text;
        std::string Trimmed;
    };
    const Case Cases[] = {
        {"The system cannot find the file specified.\r\n", "The system cannot find the file specified"},
        {"Access denied. \t..\r\n  .", "Access denied"},
        {"Version 1.2 of a. b", "Version 1.2 of a. b"},
        {"Ends high \xE9", "Ends high \xE9"},
        {"Ends high \xE9.\r\n", "Ends high \xE9"},
        {". .\t\r\n\x01\x1F", ""},
        {"", ""},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TrimSystemText(C.Text.data(), C.Text.size()), C.Trimmed) << C.Text;
}

TEST(SystemErrorText, GivesTheSystemsTextOrNothing)
{
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(0), "Success");
    EXPECT_EQ(SystemErrorText(987654), "");
}

TEST(PrepareTempPaths, FormsTheThreeFullPathsWithOneSeparator)
{
    struct Case
    {
        const char* TmpDir;
        std::string Dir;  // after the current directory and a separator when Relative
        bool Relative;
    };
    const Case Cases[] = {
        {"/var/tmp", "/var/tmp/", false}, {"/var/tmp/", "/var/tmp/", false}, {"", "/tmp/", false},
        {nullptr, "/tmp/", false},        {"/x", "/x/", false},              {"rel", "rel/", true},
        {"./rel/", "./rel/", true},
    };
    const std::string WorkingDirectory = std::filesystem::current_path().string();
    for (const Case& C : Cases)
    {
        EnvironmentValue TmpDir("TMPDIR", C.TmpDir);
        const std::string Dir = C.Relative ? WorkingDirectory + "/" + C.Dir : C.Dir;
        ASSERT_TRUE(PrepareTempPaths()) << Dir;
        EXPECT_EQ(TempDir, Dir);
        EXPECT_EQ(ZLibPath, Dir + "zlib.dll");
        EXPECT_EQ(SetupExePath, Dir + "Talvorin_Setup.exe");
        EXPECT_EQ(SetupPakPath, Dir + "Talvorin_Setup.pak");
    }
}

TEST(PrepareTempPaths, RefusesADirectoryThatDoesNotFitTheRoom)
{
    // 259 characters with the separator still fit the 260 of room; one more does not.
    const std::string Fits = "/" + std::string(257, 'f');
    const std::string TooLong = "/" + std::string(259, 'f');
    {
        EnvironmentValue TmpDir("TMPDIR", Fits.c_str());
        ASSERT_TRUE(PrepareTempPaths());
        EXPECT_EQ(TempDir, Fits + "/");
    }
    EnvironmentValue TmpDir("TMPDIR", TooLong.c_str());
    EXPECT_FALSE(PrepareTempPaths());
}

// Whatever stands at the name is removed, never written into: whoever put it there keeps it
// (a second name of the test's own holds on to it here), and the file written is a new one.
TEST(WriteBufferToFile, ReplacesWhateverStandsAtTheNameWithANewFileOfItsOwn)
{
    struct Case
    {
        const char* Name;
        void (*Plant)(const TestFolder&, const std::string&);
    };
    const Case Cases[] = {
        {"Nothing", [](const TestFolder&, const std::string&) {}},
        {"FileOfOthers",
         [](const TestFolder&, const std::string& Path) {
             WriteFileText(Path, "planted, longer than what is written");
             chmod(Path.c_str(), 0666);
         }},
        {"ReadOnlyFile",
         [](const TestFolder&, const std::string& Path) {
             WriteFileText(Path, "read-only leftover");
             chmod(Path.c_str(), 0444);
         }},
        {"EmptyFile", [](const TestFolder&, const std::string& Path) { WriteFileText(Path, ""); }},
        {"SymbolicLink",
         [](const TestFolder& Folder, const std::string& Path) {
             WriteFileText(Folder / "target", "keep me");
             ASSERT_EQ(symlink((Folder / "target").c_str(), Path.c_str()), 0);
         }},
        {"DanglingLink",
         [](const TestFolder& Folder, const std::string& Path) {
             ASSERT_EQ(symlink((Folder / "nowhere").c_str(), Path.c_str()), 0);
         }},
        {"HardLink",
         [](const TestFolder& Folder, const std::string& Path) {
             WriteFileText(Folder / "target", "keep me");
             ASSERT_EQ(link((Folder / "target").c_str(), Path.c_str()), 0);
         }},
        {"Fifo", [](const TestFolder&, const std::string& Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0666), 0); }},
    };
    // What a name leads to; nothing for a FIFO, whose reading would block.
    const auto Content = [](const std::string& Name) {
        struct stat Status;
        return lstat(Name.c_str(), &Status) == 0 && S_ISFIFO(Status.st_mode) ? std::string() : ReadFileText(Name);
    };
    for (const Case& C : Cases)
    {
        TestFolder Folder;
        const std::string Path = Folder / "zlib.dll";
        const std::string Kept = Folder / "kept";
        C.Plant(Folder, Path);
        struct stat Planted;
        const bool HadOne = lstat(Path.c_str(), &Planted) == 0;
        const std::string PlantedContent = HadOne ? Content(Path) : std::string();
        if (HadOne)
        {
            ASSERT_EQ(link(Path.c_str(), Kept.c_str()), 0) << C.Name;
        }

        std::string Text = "untouched";
        const std::string Data = "new content";
        ASSERT_TRUE(WriteBufferToFile(Data.data(), int32_t(Data.size()), Path, Text)) << C.Name;
        EXPECT_EQ(Text, "untouched") << C.Name;
        EXPECT_EQ(ReadFileText(Path), Data) << C.Name;
        struct stat Written;
        ASSERT_EQ(lstat(Path.c_str(), &Written), 0) << C.Name;
        EXPECT_TRUE(S_ISREG(Written.st_mode)) << C.Name;
        EXPECT_EQ(Written.st_mode & 07777, 0700u) << C.Name;
        EXPECT_EQ(Written.st_nlink, 1u) << C.Name;
        if (HadOne)
        {
            EXPECT_NE(Written.st_ino, Planted.st_ino) << C.Name << ": written into what stood there";
            struct stat Left;
            ASSERT_EQ(lstat(Kept.c_str(), &Left), 0) << C.Name;
            EXPECT_EQ(Left.st_ino, Planted.st_ino) << C.Name;
            EXPECT_EQ(Content(Kept), PlantedContent) << C.Name;
        }
        if (std::filesystem::exists(Folder / "target"))
        {
            EXPECT_EQ(ReadFileText(Folder / "target"), "keep me") << C.Name;
        }
    }
}

// A file left from an earlier run is replaced whatever its size: one past what a 32-bit file
// offset can count too (sparse, so it takes no room).
TEST(WriteBufferToFile, ReplacesAFileLargerThan4GiB)
{
    TestFolder Folder;
    const std::string Path = Folder / "Talvorin_Setup.pak";
    WriteFileText(Path, "");
    std::filesystem::resize_file(Path, (uintmax_t(1) << 32) + 100);
    std::string Text;
    const std::string Content = "new content";
    ASSERT_TRUE(WriteBufferToFile(Content.data(), int32_t(Content.size()), Path, Text)) << Text;
    ASSERT_EQ(std::filesystem::file_size(Path), Content.size());
    EXPECT_EQ(ReadFileText(Path), Content);
}

// Runs WriteBufferToFile as another user, whose files the test's own user does not own: its
// error text, "wrote", or nothing when that user cannot reach Folder.
std::string WriteAsAnotherUser(const TestFolder& Folder, const std::string& Path)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return "no pipe";
    const pid_t Child = fork();
    if (Child == 0)
    {
        close(Pipe[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0 || access(Folder.Path.c_str(), W_OK | X_OK) != 0)
            _exit(3);
        std::string Text;
        const std::string Data = "new content";
        const std::string Answer = WriteBufferToFile(Data.data(), int32_t(Data.size()), Path, Text) ? "wrote" : Text;
        (void)!write(Pipe[1], Answer.data(), Answer.size());
        _exit(0);
    }
    close(Pipe[1]);
    std::string Answer;
    char Chunk[512];
    ssize_t Count;
    while ((Count = read(Pipe[0], Chunk, sizeof Chunk)) > 0)
        Answer.append(Chunk, size_t(Count));
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? Answer : std::string();
}

TEST(WriteBufferToFile, LeftoverThatCannotBeRemovedGivesTheCreateMessage)
{
    struct Case
    {
        const char* Name;
        void (*Prepare)(const TestFolder&, const std::string&);
        const char* SystemText;
        bool AsAnotherUser;
    };
    const Case Cases[] = {
        {"MissingFolder", [](const TestFolder&, const std::string&) {}, "No such file or directory", false},
        {"Directory",
         [](const TestFolder&, const std::string& Path) {
             ASSERT_EQ(mkdir(Path.c_str(), 0700), 0);
             WriteFileText(Path + "/inside", "keep me");
         },
         "Is a directory", false},
        // As in /tmp: a shared folder with the sticky bit, where only a file's owner removes it.
        {"FileOfAnotherUserInASharedFolder",
         [](const TestFolder& Folder, const std::string& Path) {
             if (geteuid() != 0)
                 GTEST_SKIP() << "needs root to act as another user";
             ASSERT_EQ(chmod(Folder.Path.c_str(), 01777), 0);
             WriteFileText(Path, "keep me");
         },
         "Operation not permitted", true},
    };
    for (const Case& C : Cases)
    {
        TestFolder Folder;
        const std::string Path = std::string(C.Name) == "MissingFolder" ? Folder / "missing/zlib.dll" : Folder / "zlib.dll";
        C.Prepare(Folder, Path);
        if (testing::Test::IsSkipped())
            continue;
        std::string Text = "before";
        const std::string Data = "new content";
        if (C.AsAnotherUser)
        {
            Text = WriteAsAnotherUser(Folder, Path);
            if (Text.empty())
                GTEST_SKIP() << "the other user cannot reach " << Folder.Path;
        }
        else
        {
            EXPECT_FALSE(WriteBufferToFile(Data.data(), int32_t(Data.size()), Path, Text)) << C.Name;
        }
        EXPECT_EQ(Text, "Failed to create file: " + Path + "\r\n" + C.SystemText) << C.Name;
        const std::string Left = std::filesystem::is_directory(Path) ? Path + "/inside" : Path;
        if (std::filesystem::exists(Left))
        {
            EXPECT_EQ(ReadFileText(Left), "keep me") << C.Name;
        }
    }
}

// The hold gives the file only when it holds exactly what was written; a change made between
// the write and the hold, by anyone, is a failure with its own message.
TEST(HoldWrittenFile, GivesTheFileOnlyWhenItHoldsWhatWasWritten)
{
    struct Case
    {
        const char* Name;
        void (*Change)(const TestFolder&, const std::string&);
        const char* Reason;  // nullptr: held
    };
    const char* const Differs = "File content differs from what was written";
    const Case Cases[] = {
        {"Unchanged", [](const TestFolder&, const std::string&) {}, nullptr},
        {"LastByteChanged",
         [](const TestFolder&, const std::string& Path) {
             std::fstream File(Path, std::ios::in | std::ios::out | std::ios::binary);
             File.seekp(39999);
             File.put('!');
         },
         Differs},
        {"CutShort", [](const TestFolder&, const std::string& Path) { ASSERT_EQ(truncate(Path.c_str(), 39999), 0); },
         Differs},
        {"Lengthened",
         [](const TestFolder&, const std::string& Path) {
             std::ofstream(Path, std::ios::binary | std::ios::app) << 'x';
         },
         Differs},
        {"ReplacedByALinkToACopy",
         [](const TestFolder& Folder, const std::string& Path) {
             std::filesystem::copy_file(Path, Folder / "copy");
             ASSERT_EQ(unlink(Path.c_str()), 0);
             ASSERT_EQ(symlink((Folder / "copy").c_str(), Path.c_str()), 0);
         },
         "Too many levels of symbolic links"},
        {"Removed", [](const TestFolder&, const std::string& Path) { ASSERT_EQ(unlink(Path.c_str()), 0); },
         "No such file or directory"},
    };
    // Longer than one read of the comparison, so that a change past the first read is seen too.
    std::string Data(40000, '\0');
    for (size_t Index = 0; Index < Data.size(); ++Index)
        Data[Index] = char(Index * 7 + Index / 251);
    for (const Case& C : Cases)
    {
        TestFolder Folder;
        const std::string Path = Folder / "Talvorin_Setup.exe";
        std::string Text = "untouched";
        ASSERT_TRUE(WriteBufferToFile(Data.data(), int32_t(Data.size()), Path, Text)) << C.Name;
        C.Change(Folder, Path);
        const HANDLE Held = HoldWrittenFile(Data.data(), int32_t(Data.size()), Path, Text);
        if (C.Reason == nullptr)
        {
            EXPECT_NE(Held, INVALID_HANDLE_VALUE) << C.Name;
            EXPECT_EQ(Text, "untouched") << C.Name;
            if (Held != INVALID_HANDLE_VALUE)
                CloseHandle(Held);
        }
        else
        {
            EXPECT_EQ(Held, INVALID_HANDLE_VALUE) << C.Name;
            EXPECT_EQ(Text, "Failed to verify file: " + Path + "\r\n" + C.Reason) << C.Name;
        }
    }
}

// Nothing here keeps a held file at its name, as Windows does; what the launcher relies on is
// that the library loaded by that name is the file held, whatever stands at the name by then.
TEST(HoldWrittenFile, TheLibraryLoadedIsTheFileHeld)
{
    TestFolder Folder;
    const std::string Path = Folder / "zlib.dll";
    const std::string Image = ReadFileText(TALVORIN_ZLIB_IMAGE_FILE);
    std::string Text;
    ASSERT_TRUE(WriteBufferToFile(Image.data(), int32_t(Image.size()), Path, Text));
    const HANDLE Held = HoldWrittenFile(Image.data(), int32_t(Image.size()), Path, Text);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE) << Text;
    ASSERT_EQ(unlink(Path.c_str()), 0);
    WriteFileText(Path, "This file stands where the zlib library should be; it is text, not a program.\n");
    const HMODULE Library = LoadLibraryA(Path.c_str());
    CloseHandle(Held);
    ASSERT_NE(Library, nullptr);
    EXPECT_NE(GetProcAddress(Library, "inflate"), nullptr);
    FreeLibrary(Library);
}

// The file size limit makes the system cut a write short, or refuse it, for real.
TEST(WriteBufferToFile, ShortOrFailedWriteGivesTheWriteMessage)
{
    TestFolder Folder;
    const std::string Path = Folder / "Talvorin_Setup.pak";
    const std::string Data(100, 'p');
    rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    const auto OldHandler = signal(SIGXFSZ, SIG_IGN);
    struct Case
    {
        rlim_t Limit;
        std::string SystemText;
    };
    const Case Cases[] = {{10, ""}, {0, "File too large"}};
    for (const Case& C : Cases)
    {
        rlimit Limit = Saved;
        Limit.rlim_cur = C.Limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
        std::string Text;
        errno = 0;
        const bool Wrote = WriteBufferToFile(Data.data(), int32_t(Data.size()), Path, Text);
        setrlimit(RLIMIT_FSIZE, &Saved);
        EXPECT_FALSE(Wrote);
        EXPECT_EQ(Text.rfind("Failed to write to file: " + Path + "\r\n", 0), 0u) << Text;
        if (!C.SystemText.empty())
        {
            EXPECT_EQ(Text, "Failed to write to file: " + Path + "\r\n" + C.SystemText);
        }
        EXPECT_EQ(ReadFileText(Path).size(), size_t(C.Limit)) << "the file is left as the write left it";
    }
    signal(SIGXFSZ, OldHandler);
}

TEST(DeleteFileWithRetry, RemovesFilesAndLinksButNotTheirTargets)
{
    TestFolder Folder;
    WriteFileText(Folder / "Talvorin_Setup.exe", "x");
    WriteFileText(Folder / "target", "keep me");
    ASSERT_EQ(symlink((Folder / "target").c_str(), (Folder / "zlib.dll").c_str()), 0);
    ASSERT_EQ(symlink((Folder / "nowhere").c_str(), (Folder / "Talvorin_Setup.pak").c_str()), 0);
    for (const char* Name : {"Talvorin_Setup.exe", "zlib.dll", "Talvorin_Setup.pak", "never-there"})
    {
        DeleteFileWithRetry(Folder / Name);
        EXPECT_FALSE(std::filesystem::is_symlink(Folder / Name)) << Name;
        EXPECT_FALSE(std::filesystem::exists(Folder / Name)) << Name;
    }
    EXPECT_EQ(ReadFileText(Folder / "target"), "keep me");
}
}  // namespace
