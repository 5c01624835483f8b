// The Windows host's own rules: paths behind \\?\, names in code page 437, the command line,
// DOS names kept as written, and files, folders and locks through open folders on a real disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "files/names.h"
#include "files/replace.h"
#include "files/search.h"
#include "host/host.h"
#include "interrupts.h"
#include "paths.h"

namespace {

// Windows does not tidy a path behind \\?\, so dots, slashes and doubled separators must be
// resolved first. The prefix also keeps NUL or AUX from meaning a device and a trailing dot or
// space from being cut off.
TEST(ExtendedPath, TakesOutDotsAndKeepsEveryNameAsWritten) {
    struct Case {
        std::string path;
        std::wstring expected;
    };
    // In the third case the two dots cancel A and the single dot goes, leaving C:\B\AUX. Two dots
    // at the root climb no further, and on a share the root is \\server\share. A path that already
    // has the prefix is left alone, dots included. Bytes 0x82 and 0xE9 are code page 437 and
    // become U+00E9 and U+0398.
    const Case cases[] = {
        {"C:\\BULLS\\NUL.BBS", L"\\\\?\\C:\\BULLS\\NUL.BBS"},
        {"C:/A//B/", L"\\\\?\\C:\\A\\B"},
        {"C:\\A\\..\\B\\.\\AUX", L"\\\\?\\C:\\B\\AUX"},
        {"C:\\..\\..\\X", L"\\\\?\\C:\\X"},
        {"C:\\", L"\\\\?\\C:\\"},
        {"C:\\NEWS. ", L"\\\\?\\C:\\NEWS. "},
        {"\\\\server\\share\\a\\..\\b", L"\\\\?\\UNC\\server\\share\\b"},
        {"\\\\?\\C:\\x\\..", L"\\\\?\\C:\\x\\.."},
        {"C:\\\x82T\xE9.BBS", L"\\\\?\\C:\\\u00E9T\u0398.BBS"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::extendedPath(c.path), c.expected) << c.path;
}

TEST(ExtendedPath, RelativeNamesStartAtTheCurrentFolderOfTheirDrive) {
    // All the expected paths below are built from this one, so the test does not depend on where
    // it is run.
    std::wstring here = dos::extendedPath(".");
    ASSERT_TRUE(here.starts_with(L"\\\\?\\")) << std::string(here.begin(), here.end());
    EXPECT_EQ(dos::extendedPath("CON"), here + L"\\CON");
    // BULLS need not exist: the two dots cancel it in the text of the path.
    EXPECT_EQ(dos::extendedPath("BULLS\\..\\COM1.BBS"), here + L"\\COM1.BBS");
    // The tests run on the current folder's drive, so its drive letter alone is that folder.
    std::string drive(here.begin() + 4, here.begin() + 6);
    EXPECT_EQ(dos::extendedPath(drive + "LPT1"), here + L"\\LPT1");
    // A leading separator means the root of the current drive; the first seven characters are the
    // prefix and a root such as C:\.
    EXPECT_EQ(dos::extendedPath("\\PRN"), here.substr(0, 7) + L"PRN");
}

// A character that code page 437 lacks becomes a question mark, which Windows allows in no file
// name, so the result cannot hit some other file by accident.
TEST(Cp437Names, GoBothWaysAndUnknownCharactersNameNothing) {
    for (int code = 0x20; code <= 0xFF; ++code) {
        std::string byte(1, static_cast<char>(code));
        EXPECT_EQ(dos::cp437Name(dos::wideName(byte)), byte) << code;
    }
    EXPECT_EQ(dos::cp437Name(L"caf\u00E9"), "caf\x82");
    EXPECT_EQ(dos::cp437Name(L"\u4E2D.CFG"), "?.CFG");
    // wchar_t is 16 bits here, so a character beyond U+FFFF is two units and gives two question
    // marks.
    EXPECT_EQ(dos::cp437Name(L"\U0001F600"), "??");  // both halves of a surrogate pair
}

// Backslashes are special only in front of a quote: each pair gives one, and an odd one left over
// makes the quote a plain character.
TEST(CommandLine, SplitsAsTheCRuntimeDoes) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> arguments;
    };
    const Case cases[] = {
        {L"\"C:\\Program Files\\kavel.exe\" NEWS.CFG",
         {L"C:\\Program Files\\kavel.exe", L"NEWS.CFG"}},
        {L"kavel \"a b c\" d e", {L"kavel", L"a b c", L"d", L"e"}},
        {L"kavel \"ab\\\"c\" \"\\\\\" d", {L"kavel", L"ab\"c", L"\\", L"d"}},
        {L"kavel a\\\\\\b d\"e f\"g h", {L"kavel", L"a\\\\\\b", L"de fg", L"h"}},
        {L"kavel a\\\\\\\"b c d", {L"kavel", L"a\\\"b", L"c", L"d"}},
        {L"kavel a\\\\\\\\\"b c\" d e", {L"kavel", L"a\\\\b c", L"d", L"e"}},
        {L"kavel \"\" \t C:\\BULLS\\", {L"kavel", L"", L"C:\\BULLS\\"}},
        {L"kavel \"a\"\"b\"", {L"kavel", L"a\"b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos::splitCommandLine(c.line), c.arguments)
            << std::string(c.line.begin(), c.line.end());
}

// Names are checked as text, so none of these files or drives has to exist.
TEST(DosNames, AreTheirOwnHostPathsWithTheDriveKept) {
    // C:BULLS is relative to the current folder of drive C. Adding a separator after the colon
    // would turn it into another path.
    EXPECT_EQ(dos::resolveName("C:BULLS\\news1.bbs").path, "C:BULLS\\news1.bbs");
    EXPECT_EQ(dos::resolveName("").path, ".");
    // Slashes become backslashes, but a doubled separator is kept as written.
    EXPECT_EQ(dos::resolveName("C:\\NONE\\\\X/Y").path, "C:\\NONE\\\\X\\Y");
    // A folder written with its separator is the folder itself.
    const dos::HostName folder = dos::resolveName("NONE\\");
    EXPECT_EQ(folder.path, "NONE\\");
    EXPECT_EQ(folder.name, ".");
    struct Split {
        std::string name, root;
        std::vector<std::string> parts;
    };
    // The root holds what cannot be split further: a drive with or without its separator, a lone
    // separator, or a server and share. A trailing separator gives an empty last part, and two
    // dots stay a part of their own.
    const Split splits[] = {{"C:\\PCB\\GEN", "C:\\", {"PCB", "GEN"}},
                            {"c:GEN/", "c:", {"GEN", ""}},
                            {"\\BLT1", "\\", {"BLT1"}},
                            {"\\\\srv\\share\\BLT1", "\\\\srv\\share\\", {"BLT1"}},
                            {"..\\BLT1", "", {"..", "BLT1"}}};
    for (const Split& c : splits) {
        const dos::SplitName split = dos::paths().split(c.name);
        EXPECT_EQ(split.root, c.root) << c.name;
        EXPECT_EQ(split.parts, c.parts) << c.name;
        // The name as typed is kept beside its parts, slashes and letter case included.
        EXPECT_EQ(split.written, c.name);
    }
    struct Case {
        std::string path, folder;
    };
    // The separator before the last part is dropped unless it belongs to a root: C:\BLT1 gives
    // C:\, since C: alone would mean the drive's current folder. A bare name gives an empty
    // folder.
    const Case folders[] = {{"C:BLT1", "C:"},
                            {"C:\\BLT1", "C:\\"},
                            {"\\BLT1", "\\"},
                            {"BLT1", ""},
                            {"C:\\PCB\\GEN\\BLT1", "C:\\PCB\\GEN"},
                            {"GEN/BLT1", "GEN"},
                            {"\\\\srv\\share\\BLT1", "\\\\srv\\share"}};
    for (const Case& c : folders) EXPECT_EQ(dos::paths().folderOf(c.path), c.folder) << c.path;
    // No separator is added after a bare drive, because C:\T.TMP would be in the root and not in
    // the drive's current folder. None is added after an existing separator or an empty folder
    // either.
    EXPECT_EQ(dos::paths().join("C:", "T.TMP"), "C:T.TMP");
    EXPECT_EQ(dos::paths().join("C:\\", "T.TMP"), "C:\\T.TMP");
    EXPECT_EQ(dos::paths().join("GEN/", "T.TMP"), "GEN/T.TMP");
    EXPECT_EQ(dos::paths().join("C:\\GEN", "T.TMP"), "C:\\GEN\\T.TMP");
    EXPECT_EQ(dos::paths().join("", "T.TMP"), "T.TMP");
}

// ---- the host on a real disk ----

// Removes a folder and everything in it, read-only files too.
void removeAll(const std::wstring& folder) {
    // Works depth first, since RemoveDirectoryW takes only an empty folder. Errors are ignored, so
    // a folder that is already gone does no harm.
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // These two entries are the folder itself and its parent; following them would recurse
            // without end or delete outside the scratch folder.
            if (name == L"." || name == L"..") continue;
            std::wstring inner = folder + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the mark goes first.
            SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Uses the attributes the search returned, which still tell a folder from a file after
            // the call above.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                removeAll(inner);
            else
                DeleteFileW(inner.c_str());
        } while (FindNextFileW(search, &entry));
        // The search holds the folder open, so it must be closed before the folder can be removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// A scratch folder of this test program's own (CTest runs each test as a process of its own),
// with files made by the system's own calls.
class WindowsHostTest : public testing::Test {
protected:
    // Opens the scratch folder through the interface under test; the tests name their files
    // relative to this handle.
    void SetUp() override {
        wchar_t temporary[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0u);
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        path_ = dos::cp437Name(temporary) + "kavel-host-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(wide("").c_str(), nullptr)) << GetLastError();
        dos::Result<dos::FolderHandle> opened =
            dos::systemFolders().openFolder(dos::currentFolder, path_);
        ASSERT_TRUE(opened) << opened.failure().code;
        folder_ = *opened;
    }

    // The handle is closed first, because a folder held open this way cannot be removed.
    void TearDown() override {
        dos::systemFolders().closeFolder(folder_);
        removeAll(wide(""));
    }

    // The \\?\ path of a name in the scratch folder.
    std::wstring wide(const std::string& name) const {
        // An empty name stands for the scratch folder itself, which avoids a trailing separator.
        return dos::extendedPath(name.empty() ? path_ : path_ + "\\" + name);
    }

    // CREATE_NEW fails if the name is taken, so a leftover file shows up as a failure instead of
    // being reused.
    void make(const std::string& name, const std::string& text, DWORD attributes = 0) {
        HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
        DWORD put = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        CloseHandle(file);
        // The marks are set after writing and closing; 0 leaves the file as the system made it.
        if (attributes != 0) SetFileAttributesW(wide(name).c_str(), attributes);
    }

    // Reads at most 64 bytes in one call, enough for the short texts used here. A file that does
    // not open gives a text that none of the tests write, so a comparison fails with a clear
    // message.
    std::string contents(const std::string& name) {
        dos::Result<dos::OpenedFile> file = dos::systemEntries().openForReading(folder_, name);
        if (!file) return "(not opened)";
        std::string text(64, '\0');
        dos::Result<std::size_t> got =
            dos::systemOpenFiles().read(file->handle, text.data(), text.size());
        (void)dos::systemOpenFiles().close(file->handle);
        // A failed read gives an empty string; otherwise the buffer is cut to the bytes that
        // arrived.
        text.resize(got ? *got : 0);
        return text;
    }

    std::string path_;
    dos::FolderHandle folder_ = dos::noFolder;
};

// Takes each name through a file's whole life: made under a temporary name, written, renamed,
// looked at, read, listed and deleted. As devices, names such as NUL would swallow the data or
// fail to be listed.
TEST_F(WindowsHostTest, NamesOfDevicesAreFilesInTheOpenFolder) {
    for (const char* name : {"NUL.BBS", "AUX", "CON", "COM1.ANS", "LPT9", "PRN.POS", "\x82T\xE9"}) {
        dos::Result<dos::NewFile> file = dos::systemEntries().createExclusive(folder_, ".new.tmp");
        ASSERT_TRUE(file) << name << ": " << file.failure().code;
        EXPECT_EQ(file->made, (dos::Attributes{dos::systemProcess().userId(), 0, 0666})) << name;
        // Writes the first three bytes of the name itself; the shortest names have exactly three.
        EXPECT_TRUE(dos::systemOpenFiles().write(file->handle, name, 3)) << name;
        EXPECT_TRUE(dos::systemOpenFiles().sync(file->handle)) << name;
        EXPECT_TRUE(dos::systemOpenFiles().close(file->handle)) << name;
        dos::Result<> renamed = dos::systemEntries().rename(folder_, ".new.tmp", name);
        ASSERT_TRUE(renamed) << name << ": " << renamed.failure().code;
        dos::Result<dos::FileStatus> status = dos::systemEntries().stat(folder_, name, false);
        ASSERT_TRUE(status) << name << ": " << status.failure().code;
        EXPECT_EQ(status->kind, dos::Kind::regular) << name;
        EXPECT_EQ(status->size, 3u) << name;
        EXPECT_EQ(status->owner, dos::systemProcess().userId()) << name;
        EXPECT_EQ(contents(name), std::string(name, 3)) << name;
        dos::Result<std::vector<std::string>> names = dos::systemFolders().listFolder(folder_);
        ASSERT_TRUE(names) << name;
        // One entry exactly: the temporary name is gone after the rename, and the listing leaves
        // out the two dot entries.
        EXPECT_EQ(*names, std::vector<std::string>{name});
        EXPECT_TRUE(dos::systemEntries().unlink(folder_, name)) << name;
        dos::Result<dos::FileStatus> gone = dos::systemEntries().stat(folder_, name, false);
        // A missing file is an answer and not a failure: stat succeeds and says so in the kind.
        ASSERT_TRUE(gone) << name << ": " << gone.failure().code;
        EXPECT_EQ(gone->kind, dos::Kind::missing) << name;
    }
}

TEST_F(WindowsHostTest, OnlyARegularFileIsOpenedAndEveryFailureSaysWhy) {
    make("NEWS.BBS", "news");
    make("OLD.BBS", "old", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(wide("SUB").c_str(), nullptr));
    struct Case {
        const char* name;
        dos::Kind kind;
        std::optional<dos::Failure::Kind> reading;  // what openForReading says (nothing: opens)
        int code;                                   // the system's code it gives
    };
    using Failed = dos::Failure::Kind;
    // For a name that is not there, stat and openForReading give the same system code. A folder
    // does exist, so it is refused as notAFile with code 0.
    const Case cases[] = {
        {"NEWS.BBS", dos::Kind::regular, std::nullopt, 0},
        {"OLD.BBS", dos::Kind::regular, std::nullopt, 0},
        {"SUB", dos::Kind::directory, Failed::notAFile, 0},
        {".", dos::Kind::directory, Failed::notAFile, 0},
        {"GONE.BBS", dos::Kind::missing, Failed::missing, ERROR_FILE_NOT_FOUND},
        // A colon would name a stream of a file; a separator, another folder.
        {"NEWS.BBS:x", dos::Kind::missing, Failed::missing, ERROR_INVALID_NAME},
        {"SUB\\x", dos::Kind::missing, Failed::missing, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        dos::Result<dos::FileStatus> looked = dos::systemEntries().stat(folder_, c.name, false);
        ASSERT_TRUE(looked) << c.name;
        EXPECT_EQ(looked->kind, c.kind) << c.name;
        EXPECT_EQ(looked->missingCode, c.code) << c.name;
        dos::Result<dos::OpenedFile> file = dos::systemEntries().openForReading(folder_, c.name);
        // Success is turned into an empty optional, so that opening and failing can be compared
        // with the table in one check.
        EXPECT_EQ(file ? std::nullopt : std::optional(file.failure().kind), c.reading) << c.name;
        EXPECT_EQ(file ? 0 : file.failure().code, c.code) << c.name;
        if (file) {
            // Equal ids show that the handle is on the very file that stat described.
            EXPECT_EQ(file->status.id, looked->id) << c.name;
            (void)dos::systemOpenFiles().close(file->handle);
        }
    }
    dos::Result<dos::FileStatus> news = dos::systemEntries().stat(folder_, "NEWS.BBS", true);
    ASSERT_TRUE(news) << news.failure().code;
    EXPECT_FALSE(news->readOnly);
    EXPECT_TRUE(dos::systemEntries().stat(folder_, "OLD.BBS", true)->readOnly);

    // The name is taken, so nothing may be created, and the contents check shows the old file was
    // not emptied.
    dos::Result<dos::NewFile> taken = dos::systemEntries().createExclusive(folder_, "NEWS.BBS");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.failure().kind, dos::Failure::Kind::exists);
    EXPECT_EQ(contents("NEWS.BBS"), "news");
    // unlink is for files: an empty folder must survive it too.
    EXPECT_FALSE(dos::systemEntries().unlink(folder_, "SUB"));
    EXPECT_EQ(dos::systemEntries().stat(folder_, "SUB", false)->kind, dos::Kind::directory);
    dos::Result<> renamed = dos::systemEntries().rename(folder_, "GONE.BBS", "NEWS.BBS");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.failure().kind, dos::Failure::Kind::missing);
}

TEST_F(WindowsHostTest, AnOpenFolderCannotBeRenamedOrRemoved) {
    ASSERT_TRUE(CreateDirectoryW(wide("SUB").c_str(), nullptr));
    dos::Result<dos::FolderHandle> sub = dos::systemFolders().openFolder(folder_, "SUB");
    ASSERT_TRUE(sub) << sub.failure().code;
    // Both calls go straight to the system, so the refusal comes from the open handle and not from
    // a check in the host's own code.
    EXPECT_FALSE(MoveFileExW(wide("SUB").c_str(), wide("MOVED").c_str(), 0));
    EXPECT_FALSE(RemoveDirectoryW(wide("SUB").c_str()));
    // Its own names still come and go.
    dos::Result<dos::NewFile> file = dos::systemEntries().createExclusive(*sub, "T.TMP");
    ASSERT_TRUE(file) << file.failure().code;
    (void)dos::systemOpenFiles().close(file->handle);
    dos::Result<> renamed = dos::systemEntries().rename(*sub, "T.TMP", "BLT1.BBS");
    EXPECT_TRUE(renamed) << renamed.failure().code;
    EXPECT_TRUE(dos::systemEntries().unlink(*sub, "BLT1.BBS"));
    dos::systemFolders().closeFolder(*sub);
    // The same rename now works, which shows that the handle was the only thing in the way.
    EXPECT_TRUE(MoveFileExW(wide("SUB").c_str(), wide("MOVED").c_str(), 0)) << GetLastError();
}

TEST_F(WindowsHostTest, FoldersOpenFromAnotherAndKnowTheirOwnStatus) {
    ASSERT_TRUE(CreateDirectoryW(wide("SUB").c_str(), nullptr));
    // IN.BBS exists only in SUB, so finding it or not tells which folder a path led to.
    make("SUB\\IN.BBS", "in");
    make("FILE.BBS", "file");
    const dos::Result<dos::FileStatus> here = dos::systemFolders().folderStatus(folder_);
    ASSERT_TRUE(here) << here.failure().code;
    ASSERT_EQ(here->kind, dos::Kind::directory);
    struct Case {
        const char* path;
        bool opens;
        bool backHere;  // the folder opened is the scratch folder itself
    };
    // An empty path, a dot and SUB\.. all lead back to the scratch folder. A plain file is refused
    // with the same kind as a name that is not there.
    const Case cases[] = {{"SUB", true, false},      {"SUB/", true, false}, {"SUB\\..", true, true},
                          {".", true, true},         {"", true, true},      {"NONE", false, false},
                          {"FILE.BBS", false, false}};
    for (const Case& c : cases) {
        dos::Result<dos::FolderHandle> opened = dos::systemFolders().openFolder(folder_, c.path);
        EXPECT_EQ(static_cast<bool>(opened), c.opens) << c.path;
        if (!opened) {
            EXPECT_EQ(opened.failure().kind, dos::Failure::Kind::missing) << c.path;
            continue;
        }
        dos::Result<dos::FileStatus> status = dos::systemFolders().folderStatus(*opened);
        ASSERT_TRUE(status) << c.path << ": " << status.failure().code;
        EXPECT_EQ(status->kind, dos::Kind::directory) << c.path;
        // Ids are compared and not paths, because different spellings can lead to one folder.
        EXPECT_EQ(status->id == here->id, c.backHere) << c.path;
        dos::Result<dos::FileStatus> inside = dos::systemEntries().stat(*opened, "IN.BBS", true);
        ASSERT_TRUE(inside) << c.path << ": " << inside.failure().code;
        EXPECT_EQ(inside->kind, c.backHere ? dos::Kind::missing : dos::Kind::regular) << c.path;
        dos::systemFolders().closeFolder(*opened);
    }
    dos::Result<std::vector<std::string>> names = dos::systemFolders().listFolder(folder_);
    ASSERT_TRUE(names);
    // The order of a listing depends on the file system, so it is sorted before comparing.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"FILE.BBS", "SUB"}));
    std::uint64_t room = dos::systemFolders().freeSpace(folder_);
    // The exact figure is the disk's own; strict bounds still catch a zero and an all-ones value.
    EXPECT_GT(room, 0u);
    EXPECT_LT(room, UINT64_MAX);
}

TEST_F(WindowsHostTest, TheFolderLockIsAHiddenFileOneRunHoldsAtATime) {
    // What a lock taken now comes to: held, or the kind of failure.
    auto outcome = [](dos::FolderHandle folder, unsigned waitSeconds, int& lock) {
        // The lock is stored only on success, so a refused attempt leaves the caller's variable as
        // it was.
        dos::Result<int> taken = dos::systemLocks().lockFolder(folder, waitSeconds);
        if (taken) lock = *taken;
        return taken ? std::nullopt : std::optional(taken.failure().kind);
    };
    using Failed = dos::Failure::Kind;
    int lock = -1;
    ASSERT_EQ(outcome(folder_, 0, lock), std::nullopt);
    DWORD attributes = GetFileAttributesW(wide(".kavel.lock").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    int other = -1;
    // Refused even within the same process and through the same folder handle. With 0 seconds the
    // answer comes without waiting.
    EXPECT_EQ(outcome(folder_, 0, other), Failed::busy);
    ULONGLONG started = GetTickCount64();
    EXPECT_EQ(outcome(folder_, 1, other), Failed::busy);
    // A one-second wait should last 1000 ms; 900 leaves room for the coarse steps of
    // GetTickCount64.
    EXPECT_GE(GetTickCount64() - started, 900u);
    // No one else opens, renames or deletes it meanwhile.
    HANDLE reader = CreateFileW(wide(".kavel.lock").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // The open above shares reading, writing and deleting, so the refusal comes from what the
    // lock's holder allows.
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    // Should the open succeed after all, the handle must not stay behind and disturb the steps
    // below.
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    EXPECT_FALSE(DeleteFileW(wide(".kavel.lock").c_str()));
    dos::systemLocks().unlockFolder(lock);
    // Taking the lock again shows that unlocking freed it.
    ASSERT_EQ(outcome(folder_, 0, other), std::nullopt);
    dos::systemLocks().unlockFolder(other);

    ASSERT_TRUE(CreateDirectoryW(wide("SUB").c_str(), nullptr));
    // A folder in the lock file's place can never be locked. That is reported as unsupported and
    // not busy, since waiting would not help.
    ASSERT_TRUE(CreateDirectoryW(wide("SUB\\.kavel.lock").c_str(), nullptr));
    dos::Result<dos::FolderHandle> sub = dos::systemFolders().openFolder(folder_, "SUB");
    ASSERT_TRUE(sub);
    EXPECT_EQ(outcome(*sub, 0, other), Failed::unsupported);
    dos::systemFolders().closeFolder(*sub);
}

TEST_F(WindowsHostTest, AReplacementTakesOverTheHiddenAndSystemMarks) {
    struct Case {
        DWORD old;     // the replaced file's attributes (0: no file there)
        DWORD wanted;  // those the new file has
    };
    // The archive mark is expected on every new file, whatever the old one had; only hidden and
    // system are carried over.
    const Case cases[] = {
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {0, FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Case& c : cases) {
        if (c.old != 0) make("BLT1.BBS", "old", c.old);
        // The steps go in this order: begin names the target, the text is written, finish
        // completes the new file and commit puts it in place.
        dos::Replacement replacement;
        ASSERT_TRUE(replacement.begin(dos::resolveName(path_ + "\\BLT1.BBS"))) << c.old;
        replacement.text().write("new");
        ASSERT_TRUE(replacement.finish()) << c.old;
        ASSERT_TRUE(replacement.commit()) << c.old;
        // FILE_ATTRIBUTE_NORMAL means that no other attribute is set, so it is masked out before
        // comparing.
        EXPECT_EQ(GetFileAttributesW(wide("BLT1.BBS").c_str()) & ~FILE_ATTRIBUTE_NORMAL, c.wanted)
            << c.old;
        EXPECT_EQ(contents("BLT1.BBS"), "new") << c.old;
        // The marks are cleared so that the file can be deleted; the next case, perhaps the one
        // without an old file, must find the name free.
        SetFileAttributesW(wide("BLT1.BBS").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide("BLT1.BBS").c_str());
    }
    // DOS's rule, asked before a replacement begins: a read-only file is neither replaced nor
    // deleted.
    make("RO.BBS", "kept", FILE_ATTRIBUTE_READONLY);
    const dos::HostName readOnly = dos::resolveName(path_ + "\\RO.BBS");
    EXPECT_EQ(dos::replaceable(readOnly).failure().kind, dos::Failure::Kind::readOnly);
    // remove returns a number, and anything but 0 means the file was not deleted.
    EXPECT_NE(dos::remove(readOnly), 0);
    EXPECT_EQ(contents("RO.BBS"), "kept");
}

// The handles that ask the system to keep access times need more access than reading: files and
// folders must still read and list with them, a read-only file too. (Wine notes access times
// all the same, so what is kept cannot be checked here.)
TEST_F(WindowsHostTest, KeepingAccessTimesStillReadsAndLists) {
    // SetUp has already opened the scratch folder, so it is the opens from here on that come after
    // this request.
    dos::systemProcess().keepAccessTimes();
    make("NEWS.BBS", "news");
    make("OLD.BBS", "old", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(contents("NEWS.BBS"), "news");
    EXPECT_EQ(contents("OLD.BBS"), "old");
    dos::Result<std::vector<std::string>> names = dos::systemFolders().listFolder(folder_);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"NEWS.BBS", "OLD.BBS"}));
}

TEST_F(WindowsHostTest, WordsAndPathsForMessagesAreInCodePage437) {
    std::string words = dos::systemProcess().describe(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(words.empty());
    // System messages end in a full stop and a line break. Both must be cut off so that the words
    // fit inside a longer message.
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_NE(words.back(), '.') << words;
    EXPECT_NE(words.back(), ' ') << words;
    // 0x2FFFFFFF has the bit set that Windows reserves for applications, so the system has no
    // words for it and the number is given in decimal.
    EXPECT_EQ(dos::systemProcess().describe(0x2FFFFFFF), "error 805306367");
    wchar_t here[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    EXPECT_EQ(dos::systemProcess().currentFolderPath(), dos::cp437Name(here));
    EXPECT_FALSE(dos::systemProcess().privileged());
}

TEST_F(WindowsHostTest, DosNamesAreTheSystemsOwnAndTheCurrentFolderMoves) {
    const dos::SplitName split = dos::systemPaths().split("C:BULLS/NEWS1.BBS");
    EXPECT_EQ(split.root, "C:");
    EXPECT_EQ(split.parts, (std::vector<std::string>{"BULLS", "NEWS1.BBS"}));
    EXPECT_EQ(dos::systemPaths().join("BULLS", "NEWS1.BBS"), "BULLS\\NEWS1.BBS");
    ASSERT_TRUE(CreateDirectoryW(wide("SUB").c_str(), nullptr));
    // The current folder belongs to the whole process and cannot be removed while it is current,
    // so the test has to go back before TearDown.
    const std::string before = dos::systemProcess().currentFolderPath();
    // Slashes and dots are resolved on the way: the current folder is then reported with
    // backslashes and one SUB.
    dos::Result<> changed = dos::systemFolders().changeFolder(path_ + "/SUB/../SUB");
    ASSERT_TRUE(changed) << changed.failure().code;
    EXPECT_EQ(dos::systemProcess().currentFolderPath(), path_ + "\\SUB");
    dos::Result<dos::NewFile> file =
        dos::systemEntries().createExclusive(dos::currentFolder, "HERE.TMP");
    ASSERT_TRUE(file) << file.failure().code;
    EXPECT_TRUE(dos::systemOpenFiles().close(file->handle));
    // Checked by its full path, which shows that currentFolder follows the change and is not fixed
    // at start-up.
    EXPECT_NE(GetFileAttributesW(wide("SUB\\HERE.TMP").c_str()), INVALID_FILE_ATTRIBUTES);
    changed = dos::systemFolders().changeFolder(path_ + "\\NONE");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.failure().kind, dos::Failure::Kind::missing);
    // A failed change leaves the process where it was.
    EXPECT_EQ(dos::systemProcess().currentFolderPath(), path_ + "\\SUB");
    changed = dos::systemFolders().changeFolder(before);
    ASSERT_TRUE(changed) << changed.failure().code;
    EXPECT_EQ(dos::systemProcess().currentFolderPath(), before);
}

// ---- interruptions ----

std::string cleanedUp;
// Adds the subject's character to cleanedUp, so the string records which clean-ups ran and in what
// order.
void noteCleanUp(const void* subject) {
    cleanedUp += *static_cast<const char*>(subject);
}

TEST(Interruptions, EachCleanUpRunsOnceInTheOrderAdded) {
    dos::Interrupts& interrupts = dos::systemInterrupts();
    // These are static so that the addresses handed to addCleanUp stay valid after the test body
    // ends.
    static const char first = '1', second = '2', dropped = 'x';
    interrupts.addCleanUp(noteCleanUp, &first);
    // Dropped at once, so its x must not appear in the result.
    interrupts.addCleanUp(noteCleanUp, &dropped).drop();
    interrupts.addCleanUp(noteCleanUp, &second);
    {
        // Held off, nested: the program goes on as before.
        dos::InterruptHold outer(interrupts);
        // The inner hold ends before the outer one, and the end of either must not start the
        // clean-ups.
        dos::InterruptHold inner(interrupts);
    }
    // Emptied just before the run, so that the result holds only what cleanUpNow causes.
    cleanedUp.clear();
    interrupts.cleanUpNow();
    EXPECT_EQ(cleanedUp, "12");
}

// ---- the program's thread at an interruption ----

// The console control handler runs in a thread of its own while the program goes on; it must
// find the program's thread stopped before the system call of whichever interface it calls
// next. Each case runs in a new process of this program (a death test), which the handler ends.
// The process's main thread is the program's: the board window's console, which its start-up
// makes, adds the first clean-up.

struct InterfaceCall;

// What the program's thread works on: a scratch folder held open as a board's folders are,
// with a file made for writing in it.
struct ProgramRun {
    // Set before the handler's thread starts, because the clean-up reads it there.
    const InterfaceCall* call = nullptr;
    std::string path;
    dos::FolderHandle folder = dos::noFolder;
    // The value -1 means that no file has been made yet.
    int file = -1;
    // Atomic because the program's thread sets it while the handler's thread may be reading it.
    std::atomic<bool> returned{false};
};

// One call through one interface, fetched anew as the program fetches it, and whether what it
// does to the disk is there.
struct InterfaceCall {
    const char* name;  // the interface's
    // A plain function pointer, so the lambdas in the table capture nothing and take all they need
    // from the run.
    void (*make)(ProgramRun& run);
    // Runs in the handler's thread during the clean-up, after the program's thread has stopped.
    bool (*made)(const ProgramRun& run);
};

bool exists(const std::string& path) {
    return GetFileAttributesW(dos::extendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The checks ask Windows directly and do not go through the interfaces being tested. Each call
// leaves a trace that was not there before: a changed current folder, a new file, a length above 0
// or a lock file.
const InterfaceCall interfaceCalls[] = {
    {"Folders", [](ProgramRun& run) { (void)dos::folders().changeFolder(run.path + "\\SUB"); },
     [](const ProgramRun& run) {
         wchar_t here[MAX_PATH];
         const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
         return dos::cp437Name(std::wstring(here, length)) == run.path + "\\SUB";
     }},
    {"Entries",
     [](ProgramRun& run) { (void)dos::entries().createExclusive(run.folder, "MADE.TMP"); },
     [](const ProgramRun& run) { return exists(run.path + "\\MADE.TMP"); }},
    {"OpenFiles", [](ProgramRun& run) { (void)dos::openFiles().write(run.file, "x", 1); },
     [](const ProgramRun& run) {
         WIN32_FILE_ATTRIBUTE_DATA data{};
         GetFileAttributesExW(dos::extendedPath(run.path + "\\OPEN.TMP").c_str(),
                              GetFileExInfoStandard, &data);
         // The file starts empty and one byte is written. The structure is zeroed, so a failed
         // query counts as no write.
         return data.nFileSizeLow != 0;
     }},
    {"Locks", [](ProgramRun& run) { (void)dos::locks().lockFolder(run.folder, 0); },
     [](const ProgramRun& run) { return exists(run.path + "\\.kavel.lock"); }},
    // Nothing the process's calls do shows on the disk: that the call never returns shows it.
    {"Process", [](ProgramRun&) { (void)dos::process().currentFolderPath(); },
     [](const ProgramRun&) { return false; }},
};

// Writes straight to the error handle with no buffer in between, so the words are out before the
// process ends. The death test matches its pattern against this output.
void say(const std::string& words) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), words.data(), static_cast<DWORD>(words.size()), &put,
              nullptr);
}

// The program's clean-up, which the handler runs once the program's thread is parked: it tells
// where the thread stopped and removes the scratch folder.
void tellWhereItStopped(const void* subject) {
    // The trace on the disk is asked first, since a call can take effect without having returned.
    // For Process there is no trace, so the returned flag alone decides.
    const ProgramRun& run = *static_cast<const ProgramRun*>(subject);
    const char* where = run.call->made(run)   ? "the call was made before the thread parked"
                        : run.returned.load() ? "the call returned"
                                              : "parked before the call";
    // The message goes out before the removal, so trouble with the files cannot lose it. The file
    // and the folder are then closed, as an open folder cannot be removed.
    say(std::string(run.call->name) + ": " + where + "\n");
    (void)dos::systemOpenFiles().close(run.file);
    dos::systemFolders().closeFolder(run.folder);
    removeAll(dos::extendedPath(run.path));
}

// Ctrl-C, as the system delivers it: the handler in a thread of its own.
DWORD WINAPI pressCtrlC(void*) {
    return dos::controlHandler(CTRL_C_EVENT);
}

const DWORD deadline = 60000;  // milliseconds; only a fault waits them out

// Ends the process when the handler does not within the deadline, or returns, so that a
// program's thread parked for good never keeps the test waiting.
DWORD WINAPI endIfStuck(void* handler) {
    // The thread's handle is signalled when the handler returns, so this wakes at that point or at
    // the deadline. In a good run the process ends during the wait. Exit code 1 differs from the
    // one expected, so the test fails.
    WaitForSingleObject(handler, deadline);
    say("the interruption did not end the process\n");
    ExitProcess(1);
}

// Interrupts the program's thread, this one, and makes the call once the interruption is under
// way: the handler ends the process.
void interruptAtCall(const InterfaceCall& call) {
    static ProgramRun run;  // the handler's clean-up reads it while the process ends
    run.call = &call;
    wchar_t temporary[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temporary);
    run.path = dos::cp437Name(temporary) + "kavel-parked-" + std::to_string(GetCurrentProcessId());
    // Each early return prints words that do not match the expected pattern, and the process does
    // not end as required, so a failed preparation fails the test.
    if (!CreateDirectoryW(dos::extendedPath(run.path).c_str(), nullptr) ||
        !CreateDirectoryW(dos::extendedPath(run.path + "\\SUB").c_str(), nullptr))
        return say("no scratch folder\n");
    // Added before the folder and file are opened; until then the run holds noFolder and -1.
    dos::interrupts().addCleanUp(tellWhereItStopped, &run);
    dos::Result<dos::FolderHandle> folder =
        dos::folders().openFolder(dos::currentFolder, run.path);
    if (!folder) return say("the scratch folder did not open\n");
    run.folder = *folder;
    dos::Result<dos::NewFile> file = dos::entries().createExclusive(run.folder, "OPEN.TMP");
    if (!file) return say("no file to write\n");
    run.file = file->handle;

    // Started only when the run is complete, so the clean-up finds its path, folder and file
    // filled in.
    HANDLE handler = CreateThread(nullptr, 0, pressCtrlC, nullptr, 0, nullptr);
    CreateThread(nullptr, 0, endIfStuck, handler, 0, nullptr);
    // Waiting until the interruption is under way makes the order certain: the call comes after it
    // has begun, not before. The deadline keeps the loop from running for ever.
    const ULONGLONG started = GetTickCount64();
    while (!dos::interruptionUnderWay() && GetTickCount64() - started < deadline) Sleep(1);
    call.make(run);
    run.returned.store(true);
    // A call that wrongly returns has set the flag by now. Parking here lets the handler go on to
    // the clean-up, which then reports what happened.
    dos::interruptionPoint();  // parks here if the call did not
    say("the program's thread never parked\n");
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each child must end with
// the Ctrl-C exit status and print the words of the clean-up, so neither a crash nor a normal exit
// passes.
TEST(InterruptionDeathTest, TheProgramsThreadStopsBeforeTheSystemCallOfEveryInterface) {
    for (const InterfaceCall& call : interfaceCalls)
        EXPECT_EXIT(interruptAtCall(call),
                    testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
                    std::string(call.name) + ": parked before the call");
}

}  // namespace
