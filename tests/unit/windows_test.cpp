// The Windows host's own rules: paths behind \\?\, names in code page 437, the command line,
// and DOS names kept as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/host_windows.h"
#include "dos/names.h"

namespace {

TEST(ExtendedPath, TakesOutDotsAndKeepsEveryNameAsWritten) {
    struct Case {
        std::string path;
        std::wstring expected;
    };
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
    std::wstring here = dos::extendedPath(".");
    ASSERT_TRUE(here.starts_with(L"\\\\?\\")) << std::string(here.begin(), here.end());
    EXPECT_EQ(dos::extendedPath("CON"), here + L"\\CON");
    EXPECT_EQ(dos::extendedPath("BULLS\\..\\COM1.BBS"), here + L"\\COM1.BBS");
    // The tests run on the current folder's drive, so its drive letter alone is that folder.
    std::string drive(here.begin() + 4, here.begin() + 6);
    EXPECT_EQ(dos::extendedPath(drive + "LPT1"), here + L"\\LPT1");
    EXPECT_EQ(dos::extendedPath("\\PRN"), here.substr(0, 7) + L"PRN");
}

TEST(Cp437Names, GoBothWaysAndUnknownCharactersNameNothing) {
    for (int code = 0x20; code <= 0xFF; ++code) {
        std::string byte(1, static_cast<char>(code));
        EXPECT_EQ(dos::cp437Name(dos::wideName(byte)), byte) << code;
    }
    EXPECT_EQ(dos::cp437Name(L"caf\u00E9"), "caf\x82");
    EXPECT_EQ(dos::cp437Name(L"\u4E2D.CFG"), "?.CFG");
    EXPECT_EQ(dos::cp437Name(L"\U0001F600"), "??");  // both halves of a surrogate pair
}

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

TEST(DosNames, AreTheirOwnHostPathsWithTheDriveKept) {
    EXPECT_EQ(dos::resolveName("C:BULLS\\news1.bbs").path, "C:BULLS\\news1.bbs");
    EXPECT_EQ(dos::resolveName("").path, ".");
    struct Case {
        std::string path, folder;
    };
    const Case folders[] = {{"C:BLT1", "C:"},
                            {"C:\\BLT1", "C:\\"},
                            {"\\BLT1", "\\"},
                            {"BLT1", ""},
                            {"C:\\PCB\\GEN\\BLT1", "C:\\PCB\\GEN"},
                            {"GEN/BLT1", "GEN"},
                            {"\\\\srv\\share\\BLT1", "\\\\srv\\share"}};
    for (const Case& c : folders) EXPECT_EQ(dos::folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(dos::joinPath("C:", "T.TMP"), "C:T.TMP");
    EXPECT_EQ(dos::joinPath("C:\\", "T.TMP"), "C:\\T.TMP");
    EXPECT_EQ(dos::joinPath("GEN/", "T.TMP"), "GEN/T.TMP");
    EXPECT_EQ(dos::joinPath("C:\\GEN", "T.TMP"), "C:\\GEN\\T.TMP");
    EXPECT_EQ(dos::joinPath("", "T.TMP"), "T.TMP");
}

}  // namespace
