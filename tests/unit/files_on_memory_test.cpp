// The DOS file services' own rules, on a host whose files live in memory, so that they hold on
// every system the program is built for: names found without regard to case, the path split,
// wildcards, the directory search, deletion, text files and files replaced whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "memory_host.h"

using kavel_test::MemoryHost;
using kavel_test::useHost;
using Type = MemoryHost::Node::Type;

namespace {

// The board's files live under /board, which is the current folder.
class FilesOnMemory : public ::testing::Test {
protected:
    MemoryHost memory;
    void SetUp() override {
        useHost(&memory);
        memory.addFolder("/board");
        ASSERT_TRUE(memory.changeFolder("/board"));
    }
    void TearDown() override { useHost(nullptr); }
    void put(const std::string& name, const std::string& bytes) {
        memory.addFile("/board/" + name, bytes);
    }
    std::string get(const std::string& name) {
        return memory.contents("/board/" + name).value_or("(no file)");
    }
    bool isA(const std::string& name, Type type) {
        const MemoryHost::Node* node = memory.node("/board/" + name);
        return node != nullptr && node->type == type;
    }
};

}  // namespace

TEST(ParseInteger, PositionFileForms) {
    struct Case {
        const char* text;
        bool found;
        int value;
    } cases[] = {
        {"12", true, 12},        {" \t\n3", true, 3},  {"+3", true, 3},
        {"-7", true, -7},        {"010", true, 8},     {"08", true, 0},
        {"0", true, 0},          {"12abc", true, 12},  {"0x1F", true, 31},
        {"0XfFz", true, 255},    {"-0x10", true, -16}, {"32767", true, 32767},
        {"32768", true, -32768}, {"65538", true, 2},   {"4294967298", true, 2},
        {"", false, 0},          {"  ", false, 0},     {"+", false, 0},
        {"0x", false, 0},        {"0xg", false, 0},    {"+-1", false, 0},
        {"x1", false, 0},        {"- 1", false, 0},    {"099", true, 0},
    };
    for (const Case& c : cases) {
        std::int16_t value = 1234;
        EXPECT_EQ(dos::parseInteger(std::string_view(c.text), value), c.found) << c.text;
        EXPECT_EQ(value, c.found ? c.value : 1234) << c.text;
    }
}

TEST(SplitPath, DosLimitsAndParts) {
    struct Case {
        const char* path;
        const char *drive, *dir, *name, *ext;
        bool whole;
    } cases[] = {
        {"C:\\BBS\\GEN\\BLT1.TXT", "C:", "\\BBS\\GEN\\", "BLT1", ".TXT", true},
        {"  dest/sub\\NEWS", "", "dest/sub\\", "NEWS", "", true},
        {"LONGNAME1.CFG", "", "", "LONGNAME", ".CFG", false},
        {"A.TEXT", "", "", "A", ".TEX", true},  // a cut extension is not reported
        {"GEN\\.profile", "", "GEN\\", "", ".pro", true},
        {"dir.d\\file", "", "dir.d\\", "file", "", true},
        {"C:NEWS.CFG", "C:", "", "NEWS", ".CFG", true},
        {"a.b.c", "", "", "a.b", ".c", true},
    };
    for (const Case& c : cases) {
        dos::PathParts parts;
        EXPECT_EQ(dos::_splitpath(c.path, parts), c.whole) << c.path;
        EXPECT_EQ(parts.drive, c.drive) << c.path;
        EXPECT_EQ(parts.dir, c.dir) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.ext, c.ext) << c.path;
    }
    dos::PathParts parts;
    EXPECT_FALSE(dos::_splitpath(std::string(66, 'd') + "\\N", parts));
    EXPECT_EQ(parts.dir.size(), 65u);
    EXPECT_TRUE(dos::_splitpath(std::string(64, 'd') + "\\N", parts));
    // Only 80 characters are looked at: what lies beyond is not part of any piece.
    EXPECT_FALSE(
        dos::_splitpath(std::string(60, 'd') + "\\" + std::string(19, 'n') + "X.BBS", parts));
    EXPECT_EQ(parts.name, "nnnnnnnn");
    // Beyond 80 characters: fine while the first 80 hold the whole drive, directory and name.
    const std::string deep = std::string(60, 'd') + "\\BLT1.TXT" + std::string(20, 'x');
    EXPECT_TRUE(dos::_splitpath(deep, parts));
    EXPECT_EQ(parts.dir.size(), 61u);
    EXPECT_EQ(parts.name, "BLT1");
    EXPECT_EQ(parts.ext, ".TXT");
    EXPECT_FALSE(dos::_splitpath(deep + "\\N", parts));
    EXPECT_FALSE(
        dos::_splitpath(std::string(60, 'd') + "\\BLT1" + std::string(20, 'x') + ".A", parts));
    EXPECT_EQ(dos::splitPath(std::string(90, 'd') + "\\NEWSLIST.CFG").name, "NEWSLIST");
}

TEST(WildcardMatch, DosPatterns) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.*", "NEWS1.BBS", true},    {"*.*", "README", true},  {"*.BBS", "news1.bbs", true},
        {"*.BBS", "news1.ans", false}, {"N?WS*", "NEWS1", true}, {"N?WS", "NEWS1", false},
        {"*1*", "NEWS1.BBS", true},    {"", "", true},           {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},    {"/*", "/*.x", true},     {"*", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FilesOnMemory, NamesAreFoundWithoutRegardToCase) {
    put("Bulls/News1.BBS", "x");
    put("bulls2/a", "1");
    put("BULLS2/a", "2");
    EXPECT_EQ(dos::hostPath("BULLS\\NEWS1.bbs"), "Bulls/News1.BBS");
    EXPECT_EQ(dos::hostPath("c:bulls\\news1.bbs"), "Bulls/News1.BBS");
    EXPECT_EQ(dos::hostPath("Bulls2/A"), "BULLS2/a");             // the first match in byte order
    EXPECT_EQ(dos::hostPath("BULLS\\NEW.BBS"), "Bulls/NEW.BBS");  // a new file as written
    EXPECT_EQ(dos::hostPath("/board/BULLS"), "/board/Bulls");
    EXPECT_EQ(dos::hostPath("C:\\"), "/");
    // POSIX spells a name with one slash between components, found or not.
    EXPECT_EQ(dos::hostPath("bulls\\\\news1.bbs"), "Bulls/News1.BBS");
    EXPECT_EQ(dos::hostPath("bulls\\"), "Bulls");
    EXPECT_EQ(dos::hostPath("C:NONE\\\\X\\"), "NONE/X");
    EXPECT_EQ(dos::hostPath(""), ".");
    EXPECT_EQ(dos::findfirst("bulls\\*.*"), 0);
    EXPECT_EQ(dos::findfirst("BULLS\\*.ANS"), -1);
    EXPECT_EQ(dos::findfirst("NOWHERE\\*.*"), -1);
}

// A name whose lstat cannot tell (a failing disk) is neither missing nor a file: nothing reads,
// replaces or deletes it, and the system's code says why.
TEST_F(FilesOnMemory, ANameTheLstatCannotTellIsUnknown) {
    put("BULLS/N1.BBS", "x");
    memory.node("/board/BULLS/N1.BBS")->statFails = true;
    const dos::HostName name = dos::resolveName("BULLS\\N1.BBS");
    ASSERT_FALSE(name.status);
    EXPECT_EQ(name.status.failure().kind, dos::Failure::Kind::unknown);
    EXPECT_EQ(name.status.failure().code, EIO);
    const dos::Result<dos::FileStatus> target = dos::targetStatus(name);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.failure().kind, dos::Failure::Kind::unknown);
    EXPECT_EQ(target.failure().code, EIO);
    const dos::Result<> free = dos::replaceable(name);
    ASSERT_FALSE(free);
    EXPECT_EQ(free.failure().kind, dos::Failure::Kind::unknown);
    dos::TextReader reader;
    const dos::Result<> opened = reader.open(name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().kind, dos::Failure::Kind::unknown);
    dos::Replacement writer;
    const dos::Result<> begun = writer.begin(name);
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.failure().kind, dos::Failure::Kind::unknown);
    EXPECT_EQ(begun.failure().code, EIO);
    EXPECT_NE(dos::remove(name), 0);
    EXPECT_TRUE(isA("BULLS/N1.BBS", Type::file));
}

// A link is replaced as a name, but what it leads to decides: when the stat through it cannot
// tell, nothing is known of the name, and the system's code says why.
TEST_F(FilesOnMemory, ALinkWhoseTargetTheStatCannotTellIsUnknown) {
    put("BULLS/N1.BBS", "x");
    memory.addLink("/board/OUT/BLT1.BBS", "/board/BULLS/N1.BBS");
    memory.node("/board/BULLS/N1.BBS")->statFails = true;
    const dos::HostName name = dos::resolveName("OUT\\BLT1.BBS");
    ASSERT_TRUE(name.status);
    EXPECT_TRUE(name.status->link);
    const dos::Result<dos::FileStatus> target = dos::targetStatus(name);
    const dos::Result<> free = dos::replaceable(name);
    ASSERT_FALSE(target);
    ASSERT_FALSE(free);
    for (const dos::Failure& failure : {target.failure(), free.failure()}) {
        EXPECT_EQ(failure.kind, dos::Failure::Kind::unknown);
        EXPECT_EQ(failure.code, EIO);
    }
}

// In a folder that may be searched but not listed, a name as written is found; one that is not
// there as written may be there in another case, which only the listing could tell: its lookup
// fails with the listing's code.
TEST_F(FilesOnMemory, ANameInAFolderThatCannotBeListedIsFoundOnlyAsWritten) {
    put("BULLS/N1.BBS", "x");
    put("BULLS/n1.ans", "y");
    memory.node("/board/BULLS")->searchOnly = true;
    const dos::HostName written = dos::resolveName("BULLS\\N1.BBS");
    ASSERT_TRUE(written.status);
    EXPECT_EQ(written.status->kind, dos::Kind::regular);
    const dos::HostName other = dos::resolveName("BULLS\\N1.ANS");
    ASSERT_FALSE(other.status);
    EXPECT_EQ(other.status.failure().kind, dos::Failure::Kind::unknown);
    EXPECT_EQ(other.status.failure().code, EACCES);
}

TEST_F(FilesOnMemory, OnlyRegularFilesCount) {
    memory.addFolder("/board/only/sub");
    put("only/.hidden", "x");
    EXPECT_EQ(dos::findfirst("only\\*.*"), -1);
    memory.addLink("/board/only/link", "/board/only/.hidden");
    EXPECT_EQ(dos::findfirst("only\\*.*"), 0);  // a link to a file is a file
    dos::TextReader reader;
    EXPECT_FALSE(reader.open("only\\sub"));
    // DOS replaces only files.
    EXPECT_EQ(dos::replaceable(dos::resolveName("only\\sub")).failure().kind,
              dos::Failure::Kind::notAFile);
    EXPECT_NE(dos::remove("only\\sub"), 0);
    EXPECT_TRUE(isA("only/sub", Type::folder));
    memory.addOther("/board/fifo");
    EXPECT_FALSE(reader.open("FIFO"));
    EXPECT_EQ(dos::replaceable(dos::resolveName("FIFO")).failure().kind,
              dos::Failure::Kind::notAFile);
    EXPECT_NE(dos::remove("fifo"), 0);
    EXPECT_TRUE(isA("fifo", Type::other));
    EXPECT_EQ(dos::remove("ONLY\\LINK"), 0);
    EXPECT_TRUE(isA("only/.hidden", Type::file));
}

TEST_F(FilesOnMemory, TextReadingDropsCarriageReturnsAndStopsAtCtrlZ) {
    put("t", std::string("ab\r\ncd\re\n") + std::string(130, 'L') + "\n\x1Atrailer\n");
    dos::TextReader reader;
    ASSERT_TRUE(reader.open("T"));
    char line[127];
    reader.getline(line, sizeof line);
    EXPECT_STREQ(line, "ab");
    reader.getline(line, sizeof line);
    EXPECT_STREQ(line, "cde");
    reader.getline(line, sizeof line);
    EXPECT_EQ(std::string(line), std::string(126, 'L'));
    reader.getline(line, sizeof line);
    EXPECT_STREQ(line, "LLLL");
    EXPECT_FALSE(reader.eof());
    reader.getline(line, sizeof line);  // the read that runs into Ctrl-Z sets the end
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.bad());
}

TEST_F(FilesOnMemory, BlockReadsEndOnTheReadThatFindsNothing) {
    put("exact", std::string(1024, 'x'));
    dos::TextReader reader;
    ASSERT_TRUE(reader.open("exact"));
    char buf[1025];
    reader.read(buf, 1024);
    EXPECT_EQ(reader.gcount(), 1024u);
    EXPECT_FALSE(reader.eof());
    reader.read(buf, 1024);
    EXPECT_EQ(reader.gcount(), 0u);
    EXPECT_TRUE(reader.eof());
    // A CR LF pair split across the program's reads and the layer's blocks loses only the CR.
    std::string big;
    for (int i = 0; i < 30000; ++i) big += "line\r\n";
    put("big", big);
    ASSERT_TRUE(reader.open("big"));
    std::string text;
    while (!reader.eof()) {
        reader.read(buf, 1024);
        text.append(buf, reader.gcount());
    }
    std::string expected;
    for (int i = 0; i < 30000; ++i) expected += "line\n";
    // Compared whole: GoogleTest's line diff of texts this long would take gigabytes.
    EXPECT_TRUE(text == expected);
}

TEST_F(FilesOnMemory, TextWritingTurnsLineFeedsIntoPairs) {
    dos::Replacement writer;
    ASSERT_TRUE(writer.begin(dos::resolveName("out")));
    writer.text().write("A\nB\r\nC");
    std::string many(100000, '\n');
    writer.text().write(many);
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(writer.commit());
    std::string expected = "A\r\nB\r\r\nC";
    for (int i = 0; i < 100000; ++i) expected += "\r\n";
    EXPECT_TRUE(get("out") == expected);  // compared whole, as above
    put("old", "previous contents");
    ASSERT_TRUE(writer.begin(dos::resolveName("OLD")));
    EXPECT_EQ(get("old"), "previous contents");  // untouched until the new text is in place
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(writer.commit());
    EXPECT_EQ(get("old"), "");  // nothing added
    const std::vector<std::string> left{"old", "out"};
    EXPECT_EQ(memory.names("/board"), left);  // no temporary left
}

// A scope's folders and a cache's listings are theirs alone: lookups given them open each folder
// once and list it once; lookups given none, or given another scope, open and list anew; and
// what one kept goes with it.
TEST_F(FilesOnMemory, LookupsKeepFoldersAndListingsInTheObjectsGiven) {
    // What the lookup's lstat found; nothing when it could not look.
    auto kindOf = [](const dos::HostName& found) {
        return found.status ? std::optional(found.status->kind) : std::nullopt;
    };
    put("Bulls/News1.BBS", "one");
    const std::string name = "BULLS\\NEWS1.BBS", other = "BULLS\\NEWS2.BBS";
    {
        dos::FolderScope folders;
        dos::ListingCache listings;
        const dos::Lookups lookups{&folders, &listings};
        const dos::HostName first = dos::resolveName(name, lookups);
        ASSERT_EQ(kindOf(first), dos::Kind::regular);
        // Swapped for another folder and grown after the look: the scope keeps the folder it
        // opened, the cache the listing it made.
        memory.move("/board/Bulls", "/board/Moved");
        memory.addFolder("/board/Bulls");
        put("Moved/News2.BBS", "two");
        const dos::HostName again = dos::resolveName(name, lookups);
        EXPECT_EQ(again.folder, first.folder);
        EXPECT_EQ(kindOf(again), dos::Kind::regular);
        EXPECT_EQ(kindOf(dos::resolveName(other, lookups)), dos::Kind::missing);
        // The scope alone lists anew; another scope, or none, opens anew.
        EXPECT_EQ(kindOf(dos::resolveName(other, {&folders})), dos::Kind::regular);
        dos::FolderScope elsewhere;
        EXPECT_NE(dos::resolveName(name, {&elsewhere}).folder, first.folder);
        EXPECT_EQ(kindOf(dos::resolveName(name)), dos::Kind::missing);
    }
    EXPECT_EQ(memory.openFolders(), 0u);  // gone with the scope
}

// An interruption removes exactly the temporaries known to it at that moment: one about to be
// made (its clean-up goes in before the name exists) and every one made, but none put in place
// or abandoned since, and no other name. Many more at once than a run ever holds, and then
// again in the entries that those done with left.
TEST_F(FilesOnMemory, AnInterruptionRemovesTheTemporariesKnownThen) {
    memory.refuseNameless();  // each temporary has its name from the start
    auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : memory.names("/board"))
            if (name.starts_with(dos::temporaryPrefix)) found.push_back(name);
        return found;
    };
    // The names the interruption's clean-ups removed, in byte order.
    auto interrupt = [&] {
        const std::size_t from = memory.events().size();
        memory.interrupt();
        std::vector<std::string> removed;
        for (std::size_t at = from; at < memory.events().size(); ++at)
            if (const std::string& event = memory.events()[at]; event.starts_with("unlink "))
                removed.push_back(event.substr(event.rfind('/') + 1));
        std::sort(removed.begin(), removed.end());
        return removed;
    };
    constexpr int many = 20;
    // Each begin tries a file without a name first, then makes the named one: create 2 * n is
    // the n-th temporary's.
    for (int begin : {1, 7, many})
        memory.before(MemoryHost::Call::create, 2 * begin, [&, begin](MemoryHost&) {
            const std::vector<std::string> made = temporaries();
            const std::vector<std::string> removed = interrupt();
            EXPECT_TRUE(temporaries().empty()) << "begin " << begin;
            // Each begun so far, once: those an earlier interruption removed are still known,
            // and the one about to be made is removed before it is there.
            EXPECT_EQ(removed.size(), static_cast<std::size_t>(begin)) << "begin " << begin;
            EXPECT_EQ(std::adjacent_find(removed.begin(), removed.end()), removed.end());
            for (const std::string& name : removed)
                EXPECT_TRUE(name.starts_with(dos::temporaryPrefix)) << name;
            for (const std::string& name : made)
                EXPECT_TRUE(std::binary_search(removed.begin(), removed.end(), name)) << name;
        });
    std::vector<dos::Replacement> replacements(many);
    for (int i = 0; i < many; ++i)
        ASSERT_TRUE(replacements[i].begin(dos::resolveName("V" + std::to_string(i)))) << i;
    for (dos::Replacement& replacement : replacements) replacement.abandon();
    ASSERT_TRUE(temporaries().empty());

    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(replacements[i].begin(dos::resolveName("W" + std::to_string(i)))) << i;
        replacements[i].text().write("new");
    }
    ASSERT_TRUE(replacements[0].finish());
    ASSERT_TRUE(replacements[0].commit());
    ASSERT_TRUE(replacements[0].begin(dos::resolveName("W5")));
    const std::vector<std::string> live = temporaries();
    EXPECT_EQ(live.size(), 5u);
    EXPECT_EQ(interrupt(), live);  // each once
    EXPECT_EQ(get("W0"), "new");
    // Gone with their replacements, memory and all: nothing is left for an interruption to read.
    std::vector<dos::Replacement>().swap(replacements);
    EXPECT_TRUE(interrupt().empty());
}

// Root's walk from "/" to a folder: a link is followed only where no one but root may have put
// it or may swap it, wherever on the way it is and however its target is written; the first
// thing another user controls is named.
TEST_F(FilesOnMemory, RootFollowsOnlyLinksNoOneElseControls) {
    const std::uint32_t bob = 1000;
    memory.addFolder("/srv/board/GEN");
    memory.addFolder("/home/bob");
    memory.addFolder("/tmp");
    memory.addLink("/home/bob/board", "/srv/board");
    memory.addLink("/tmp/rooted", "/srv/board");
    memory.addLink("/tmp/bobs", "/srv/board");
    memory.addLink("/srv/near", "board");                // relative to its folder
    memory.addLink("/srv/chain", "/tmp/rooted/GEN/..");  // a link to a link, then up
    memory.addLink("/srv/astray", "/home/bob/board");    // root's, but it leads through bob's
    memory.giveAll(0, 0);
    for (const char* bobs : {"/home/bob", "/home/bob/board", "/tmp/bobs"}) {
        memory.node(bobs)->owner = bob;
    }
    memory.node("/tmp")->permissions = 01777;
    memory.runAs(0, 0, true);
    struct Case {
        const char* folder;
        const char* refused;
    } cases[] = {
        {"/srv/board/GEN", ""},
        {"/srv/near/GEN", ""},
        {"/tmp/rooted/GEN", ""},  // root's link in a sticky folder
        {"/srv/chain/GEN", ""},
        {"/tmp/bobs/GEN", "/tmp/bobs"},  // another user's link in a sticky folder
        {"/home/bob/board/GEN", "/home/bob/board"},
        {"/srv/astray/GEN", "/home/bob/board"},
    };
    for (const Case& c : cases) {
        dos::Result<dos::FolderRef> folder = dos::openFolder(c.folder);
        ASSERT_TRUE(folder) << c.folder;
        EXPECT_EQ(dos::refusedFolder(**folder), c.refused) << c.folder;
    }
    // A folder root keeps to itself, reached through a way no one else controls, but written
    // by another user: the folder itself is named.
    memory.node("/srv/board/GEN")->permissions = 0777;
    EXPECT_EQ(dos::refusedFolder(**dos::openFolder("/srv/near/GEN")), "/srv/near/GEN");
    // Not root: nothing is refused.
    memory.runAs(bob, bob, false);
    EXPECT_EQ(dos::refusedFolder(**dos::openFolder("/home/bob/board/GEN")), "");
}
