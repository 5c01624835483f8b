// Rotations on a host whose files live in memory, with faults set at the host: whatever fails,
// the old bulletin set stays whole, no temporary is left behind, and the messages and the
// position file tell what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "memory_host.h"
#include "rotation/rotation.h"
#include "screen/views.h"

using kavel_test::MemoryHost;
using kavel_test::useHost;
using Call = MemoryHost::Call;

namespace {

// CR LF line ends throughout, so that a copy holds exactly the source's bytes.
std::string text(const std::string& label, int lines) {
    std::string bytes;
    for (int line = 1; line <= lines; ++line)
        bytes += label + " line " + std::to_string(line) + " of the bulletin text.\r\n";
    return bytes;
}

const std::string newBbs = text("N1.BBS", 40);
const std::string newAns = text("N1.ANS", 60);
const std::string newRip = text("N1.RIP", 50);
const std::string oldBbs = text("old BBS", 3);
const std::string oldAns = text("old ANS", 4);
const std::string oldScr = text("old SCR", 5);

class RotationOnMemory : public ::testing::Test {
protected:
    std::unique_ptr<MemoryHost> memory;
    std::string shown;  // the messages, as the plain view prints them
    dos::PlainView view{[this](std::string_view bytes) { shown.append(bytes); }};
    std::vector<std::string> diagnostics;  // the lines for standard error

    void SetUp() override {
        // The process screen was made before any test ran; only its view is the test's.
        win.screen().setView(&view);
        dos::errorLinesTo([this](std::string_view line) { diagnostics.emplace_back(line); });
        fresh();
    }

    void TearDown() override {
        expectHostLeftClean();
        win.screen().clearViews();
        dos::errorLinesTo(nullptr);
        useHost(nullptr);
    }

    // A new empty host in place, and the state a new invocation starts with.
    void fresh() {
        if (memory) expectHostLeftClean();
        memory = std::make_unique<MemoryHost>();
        useHost(memory.get());
        shown.clear();
        diagnostics.clear();
        position = 0;
    }

    void expectHostLeftClean() {
        EXPECT_EQ(memory->openHandles(), 0u) << "a file was left open";
        EXPECT_EQ(memory->openFolders(), 0u) << "a folder was left open";
        EXPECT_EQ(memory->heldLocks(), 0u) << "a lock was left held";
        EXPECT_EQ(memory->holdDepth(), 0) << "interruptions were left held";
    }

    // The board: bulletin N1 with three variants, an old set of three under OUT\BLT1 of which
    // .SCR is one the new bulletin lacks, and a stored position pointing at N1.
    void board(bool oldSet = true) {
        memory->addFile("NEWS.CFG", "BULLS\r\nOUT\\BLT1\r\nN1\r\nN2\r\n");
        memory->addFile("BULLS/N1.BBS", newBbs);
        memory->addFile("BULLS/N1.ANS", newAns);
        memory->addFile("BULLS/N1.RIP", newRip);
        memory->addFile("BULLS/N2.BBS", "N2\r\n");
        memory->addFolder("OUT");
        if (oldSet) {
            memory->addFile("OUT/BLT1.BBS", oldBbs);
            memory->addFile("OUT/BLT1.ANS", oldAns);
            memory->addFile("OUT/BLT1.SCR", oldScr);
        }
        memory->addFile("NEWS.POS", "2");
    }

    int run(const char* config = "NEWS.CFG") {
        thisConfig = config;
        std::string program = "KAVEL.EXE", argument = config;
        char* argv[] = {program.data(), argument.data(), nullptr};
        return run_config(argv);
    }

    bool endsWith(const std::string& ending) const { return shown.ends_with(ending); }

    std::vector<std::string> temporaries() {
        std::vector<std::string> found;
        for (const char* folder : {"", "OUT", "BULLS"})
            for (const std::string& name : memory->names(folder))
                if (name.starts_with(dos::temporaryPrefix)) found.push_back(name);
        return found;
    }

    void expectOldSet() {
        EXPECT_EQ(memory->names("OUT"),
                  (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.SCR"}));
        EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), oldBbs);
        EXPECT_EQ(memory->contents("OUT/BLT1.ANS"), oldAns);
        EXPECT_EQ(memory->contents("OUT/BLT1.SCR"), oldScr);
    }

    void expectNewSet() {
        EXPECT_EQ(memory->names("OUT"),
                  (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.RIP"}));
        EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), newBbs);
        EXPECT_EQ(memory->contents("OUT/BLT1.ANS"), newAns);
        EXPECT_EQ(memory->contents("OUT/BLT1.RIP"), newRip);
    }

    // The names made, renamed or removed, in order.
    std::vector<std::string> changes() {
        std::vector<std::string> found;
        for (const std::string& event : memory->events())
            if (event.starts_with("create ") || event.starts_with("rename ") ||
                event.starts_with("unlink "))
                found.push_back(event);
        return found;
    }

    // Where an event is in the record, or -1.
    long eventAt(const std::string& event) {
        const auto& events = memory->events();
        auto at = std::find(events.begin(), events.end(), event);
        return at == events.end() ? -1 : at - events.begin();
    }
};

TEST_F(RotationOnMemory, ACleanRunReplacesTheWholeSet) {
    board();
    EXPECT_EQ(run(), 1);
    expectNewSet();
    EXPECT_EQ(memory->contents("NEWS.POS"), "3");
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(
        endsWith("Copying BULLS\\N1.BBS\nTo OUT\\BLT1.BBS\n"
                 "Copying BULLS\\N1.ANS\nTo OUT\\BLT1.ANS\n"
                 "Copying BULLS\\N1.RIP\nTo OUT\\BLT1.RIP\n"))
        << shown;
}

// Another program looks at the tree between every two calls of the host. A file still being
// written has no name where the file system makes files without one; where it does not, only
// its owner may open it. It gets its own mode only once it is on the disk.
TEST_F(RotationOnMemory, AFileBeingWrittenIsOpenToNoOneElse) {
    for (bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "files without a name" : "no file without a name");
        fresh();
        board();
        if (!nameless) memory->refuseNameless();
        std::set<std::string> seen;
        memory->watch([&](MemoryHost& m) {
            for (std::string folder : {"", "OUT"})
                for (const std::string& name : m.names(folder)) {
                    const std::string path = folder.empty() ? name : folder + "/" + name;
                    if (!m.beingWritten(path)) continue;
                    if (nameless) seen.insert(path + " has a name");
                    if ((m.node(path)->permissions & 077) != 0)
                        seen.insert(path + " may be opened by others");
                }
        });
        EXPECT_EQ(run(), 1);
        expectNewSet();
        EXPECT_EQ(seen, std::set<std::string>{});
        for (const char* path : {"OUT/BLT1.BBS", "OUT/BLT1.RIP", "NEWS.POS"})
            EXPECT_EQ(memory->node(path)->permissions, 0644u) << path;
    }
}

TEST_F(RotationOnMemory, AnyFaultDuringTheCopyLeavesTheOldSetWhole) {
    // Room for this many more bytes from now on.
    auto fillUp = [](std::size_t room) {
        return [room](MemoryHost& m) { m.setCapacity(m.usedBytes() + room); };
    };
    struct Case {
        const char* label;
        std::function<void(MemoryHost&)> fault;
        bool copying;  // whether a "Copying" line comes before the error
    } cases[] = {
        {"read error at the first byte of .BBS",
         [](MemoryHost& m) { m.node("BULLS/N1.BBS")->readFailsAt = 0; }, true},
        {"read error inside .ANS", [](MemoryHost& m) { m.node("BULLS/N1.ANS")->readFailsAt = 700; },
         true},
        {"read error at the last byte of .RIP",
         [](MemoryHost& m) { m.node("BULLS/N1.RIP")->readFailsAt = newRip.size() - 1; }, true},
        {"read error after the last byte of .RIP",
         [](MemoryHost& m) { m.node("BULLS/N1.RIP")->readFailsAt = newRip.size(); }, true},
        {"write error at the first byte of the first variant",
         [](MemoryHost& m) { m.failWriteOfCreated(1, 0); }, true},
        {"write error inside the second variant",
         [](MemoryHost& m) { m.failWriteOfCreated(2, 1000); }, true},
        {"write error at the last byte of the last variant",
         [](MemoryHost& m) { m.failWriteOfCreated(3, newRip.size() - 1); }, true},
        {"the second variant cannot be sent to the disk",
         [](MemoryHost& m) { m.failSyncOfCreated(2); }, true},
        // The disk fills up after the room for a variant was found.
        {"disk full at the second byte of the first variant",
         [&](MemoryHost& m) { m.before(Call::create, 1, fillUp(1)); }, true},
        {"disk full inside the second variant",
         [&](MemoryHost& m) { m.before(Call::create, 2, fillUp(900)); }, true},
        {"disk full at the last byte of the last variant",
         [&](MemoryHost& m) { m.before(Call::create, 3, fillUp(newRip.size() - 1)); }, true},
        {"the destination folder refuses new files",
         [](MemoryHost& m) { m.node("OUT")->readOnly = true; }, false},
        {"a destination variant is read-only",
         [](MemoryHost& m) { m.node("OUT/BLT1.ANS")->readOnly = true; }, true},
        {"a source variant may not be opened",
         [](MemoryHost& m) { m.node("BULLS/N1.ANS")->openRefused = true; }, true},
        {"the stat of a source variant fails after a lacking one",
         [](MemoryHost& m) { m.node("BULLS/N1.RIP")->statFails = true; }, true},
        {"the stat of a lacking destination variant fails",
         [](MemoryHost& m) { m.node("OUT/BLT1.SCR")->statFails = true; }, true},
        {"the destination folder cannot be listed or searched",
         [](MemoryHost& m) { m.node("OUT")->unlisted = true; }, false},
        {"the first temporary cannot be renamed",
         [](MemoryHost& m) { m.failRenameOnto("OUT/BLT1.BBS"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        c.fault(*memory);
        EXPECT_EQ(run(), 1);
        expectOldSet();
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_TRUE(endsWith("ERROR: Unable to copy files!\n")) << shown;
        EXPECT_EQ(shown.find("Copying ") != std::string::npos, c.copying) << shown;
        EXPECT_EQ(memory->contents("NEWS.POS"), "3");
    }
}

// Each step of a variant's replacement that fails names what it could not do: make the file
// (at its create, or at its naming once written), find room for it, write it, or put it in
// place.
TEST_F(RotationOnMemory, AFailedReplacementStepNamesWhatFailed) {
    const std::string bulletin = "kavel: NEWS.CFG: bulletin N1: ";
    auto refuseNewNames = [](MemoryHost& m) { m.node("OUT")->readOnly = true; };
    struct Case {
        const char* label;
        std::function<void(MemoryHost&)> fault;
        std::string diagnostic;
    } cases[] = {
        {"the first variant cannot be made",
         [&](MemoryHost& m) { m.before(Call::create, 1, refuseNewNames); },
         "cannot make a file in /OUT: " + std::string(std::strerror(EACCES))},
        {"the second variant cannot be named once written",
         [&](MemoryHost& m) { m.before(Call::name, 2, refuseNewNames); },
         "cannot make a file in /OUT: " + std::string(std::strerror(EACCES))},
        {"the disk has no room left for the last variant",
         [](MemoryHost& m) {
             m.setCapacity(m.usedBytes() + newBbs.size() + newAns.size() + newRip.size() - 1);
         },
         "not enough free room for it in /OUT"},
        {"the second variant cannot be written",
         [](MemoryHost& m) { m.failWriteOfCreated(2, 100); },
         "cannot write /OUT/BLT1.ANS: " + std::string(std::strerror(ENOSPC))},
        {"the last variant cannot be sent to the disk",
         [](MemoryHost& m) { m.failSyncOfCreated(3); },
         "cannot write /OUT/BLT1.RIP: " + std::string(std::strerror(EIO))},
        {"the second variant cannot be put in place",
         [](MemoryHost& m) { m.failRenameOnto("OUT/BLT1.ANS"); },
         "cannot put /OUT/BLT1.ANS in place: " + std::string(std::strerror(EIO))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        c.fault(*memory);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(diagnostics, std::vector<std::string>{bulletin + c.diagnostic});
    }
}

// A node on Windows that holds a destination variant open past the wait: every name the set
// changes is waited for before the first rename, so a later variant held open leaves the old
// set whole rather than the variants before it replaced.
TEST_F(RotationOnMemory, AVariantHeldOpenPastTheWaitLeavesTheOldSetWhole) {
    const std::string busy = std::strerror(EBUSY);
    struct Case {
        const char* held;
        std::string diagnostic;
    } cases[] = {
        {"OUT/BLT1.ANS",
         "kavel: NEWS.CFG: bulletin N1: cannot put /OUT/BLT1.ANS in place: " + busy},
        {"OUT/BLT1.SCR",
         "kavel: NEWS.CFG: bulletin N1: /OUT/BLT1.SCR is held open: the new "
         "bulletin lacks it, and it cannot be deleted: " +
             busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        fresh();
        board();
        memory->node(c.held)->heldOpen = true;
        EXPECT_EQ(run(), 1);
        expectOldSet();
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_EQ(diagnostics, std::vector<std::string>{c.diagnostic});
        EXPECT_EQ(memory->contents("NEWS.POS"), "3");
        const std::vector<std::string>& events = memory->events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.starts_with("rename OUT"); }),
                  0);
    }
}

// A read that fails part of the way says so with the system's reason, for the list and for a
// bulletin's variant alike.
TEST_F(RotationOnMemory, AReadErrorGivesTheSystemsReason) {
    struct Case {
        const char* file;
        std::size_t failsAt;
        const char* line;
    } cases[] = {
        {"NEWS.CFG", 8, "kavel: NEWS.CFG: cannot read the configuration file /NEWS.CFG: "},
        {"BULLS/N1.ANS", 700, "kavel: NEWS.CFG: bulletin N1: cannot read /BULLS/N1.ANS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fresh();
        board();
        memory->node(c.file)->readFailsAt = c.failsAt;
        run();
        EXPECT_EQ(diagnostics, std::vector<std::string>{c.line + memory->describe(EIO)});
    }
}

TEST_F(RotationOnMemory, ARenameThatFailsHalfWayMakesNoDeletion) {
    board();
    memory->failRenameOnto("OUT/BLT1.ANS");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(endsWith("ERROR: Unable to copy files!\n")) << shown;
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    // The .BBS was already in place; the variant the bulletin lacks is not deleted.
    EXPECT_EQ(memory->names("OUT"), (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.SCR"}));
    EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), newBbs);
    EXPECT_EQ(memory->contents("OUT/BLT1.ANS"), oldAns);
    EXPECT_EQ(memory->contents("OUT/BLT1.SCR"), oldScr);
}

TEST_F(RotationOnMemory, FaultsWhileThePositionIsStored) {
    const std::string cannotWrite =
        "ERROR: Unable to write \n         NEWS.POS to store position.\n";
    const std::string cannotOpen = "ERROR: Unable to open \n         NEWS.POS to store position.\n";
    struct Case {
        const char* label;
        std::function<void(MemoryHost&)> fault;
        const std::string& message;
    } cases[] = {
        // Without an old set, the copy needs exactly the room of the new one.
        {"disk full",
         [](MemoryHost& m) {
             m.setCapacity(m.usedBytes() + newBbs.size() + newAns.size() + newRip.size());
         },
         cannotWrite},
        {"write error", [](MemoryHost& m) { m.failWriteOfCreated(4, 0); }, cannotWrite},
        {"sync error", [](MemoryHost& m) { m.failSyncOfCreated(4); }, cannotWrite},
        {"rename fails", [](MemoryHost& m) { m.failRenameOnto("NEWS.POS"); }, cannotWrite},
        {"read-only position file", [](MemoryHost& m) { m.node("NEWS.POS")->readOnly = true; },
         cannotOpen},
        {"current folder refuses new files", [](MemoryHost& m) { m.node(".")->readOnly = true; },
         cannotOpen},
        // The folder refuses new files only after the run looked at it.
        {"no temporary can be made",
         [](MemoryHost& m) {
             m.before(Call::create, 4, [](MemoryHost& m) { m.node(".")->readOnly = true; });
         },
         cannotOpen},
        {"the written temporary cannot be named",
         [](MemoryHost& m) {
             m.before(Call::name, 4, [](MemoryHost& m) { m.node(".")->readOnly = true; });
         },
         cannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board(false);
        c.fault(*memory);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(endsWith(c.message)) << shown;
        EXPECT_EQ(memory->contents("NEWS.POS"), "2");
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_EQ(memory->contents("OUT/BLT1.RIP"), newRip);  // the copy was made before
    }
}

// A read-only variant the new bulletin lacks cannot be deleted, so the set cannot be replaced
// whole: the old one stays.
TEST_F(RotationOnMemory, AReadOnlyVariantTheBulletinLacksKeepsTheOldSet) {
    board();
    memory->node("OUT/BLT1.SCR")->readOnly = true;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(endsWith("ERROR: Unable to copy files!\n")) << shown;
    expectOldSet();
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(memory->contents("NEWS.POS"), "3");
}

// A lacking variant that can no longer be deleted when the set is put in place (another
// program made a folder of it meanwhile): the new set is in place, and the run says so and
// ends with a failed copy, so that a scheduler sees it.
TEST_F(RotationOnMemory, ADeletionThatFailsAsItIsMadeIsReported) {
    board();
    memory->before(Call::unlink, 1, [](MemoryHost& m) {
        m.node("OUT/BLT1.SCR")->type = MemoryHost::Node::Type::folder;
    });
    copyFailed = false;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(copyFailed);
    copyFailed = false;
    EXPECT_TRUE(endsWith("ERROR: Unable to copy files!\n")) << shown;
    EXPECT_EQ(memory->names("OUT"),
              (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.RIP", "BLT1.SCR"}));
    EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), newBbs);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "kavel: NEWS.CFG: bulletin N1: /OUT/BLT1.SCR: the new bulletin lacks "
                              "it, and it could not be deleted; the new bulletin is in place "
                              "beside it");
    EXPECT_EQ(memory->contents("NEWS.POS"), "3");
}

TEST_F(RotationOnMemory, NamesThatDifferOnlyInCaseGiveTheFirstInByteOrder) {
    struct Case {
        const char* label;
        std::function<void(MemoryHost&)> board;
        const char* bulletin;
        const char* destination;
        std::vector<std::string> outNames;  // what OUT holds afterwards
        std::vector<std::pair<const char*, const char*>> outContents;
    } cases[] = {
        {"two source variants",
         [](MemoryHost& m) {
             m.addFile("BULLS/news1.bbs", "lower\r\n");
             m.addFile("BULLS/NEWS1.BBS", "upper\r\n");
         },
         "NeWs1",
         "OUT\\BLT1",
         {"BLT1.BBS"},
         {{"OUT/BLT1.BBS", "upper\r\n"}}},
        {"two source folders",
         [](MemoryHost& m) {
             m.addFile("bulls/N1.BBS", "lower folder\r\n");
             m.addFile("Bulls/N1.BBS", "upper folder\r\n");
         },
         "N1",
         "OUT\\BLT1",
         {"BLT1.BBS"},
         {{"OUT/BLT1.BBS", "upper folder\r\n"}}},
        {"two destination variants, one replaced and one deleted",
         [](MemoryHost& m) {
             m.addFile("BULLS/N1.BBS", "new\r\n");
             m.addFile("OUT/blt1.bbs", "lower\r\n");
             m.addFile("OUT/BLT1.BBS", "upper\r\n");
             m.addFile("OUT/blt1.ans", "lower\r\n");
             m.addFile("OUT/BLT1.ANS", "upper\r\n");
         },
         "N1",
         "OUT\\Blt1",
         {"BLT1.BBS", "blt1.ans", "blt1.bbs"},
         {{"OUT/BLT1.BBS", "new\r\n"}, {"OUT/blt1.bbs", "lower\r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        memory->addFolder("OUT");
        c.board(*memory);
        dos::FolderScope folders;
        EXPECT_EQ(copy_file("BULLS\\", c.bulletin, c.destination, folders), 1);
        EXPECT_EQ(memory->names("OUT"), c.outNames);
        for (const auto& [name, bytes] : c.outContents) EXPECT_EQ(memory->contents(name), bytes);
    }
}

TEST_F(RotationOnMemory, ALinkedDestinationFolderIsTheSourceItself) {
    board();
    memory->addLink("LINKED", "BULLS");
    dos::FolderScope folders;
    EXPECT_EQ(copy_file("BULLS\\", "N1", "linked\\N1", folders), 0);
    EXPECT_NE(
        shown.find("ERROR : Source and destination are the same file\n         linked\\N1.BBS"),
        std::string::npos)
        << shown;
    EXPECT_EQ(memory->contents("BULLS/N1.BBS"), newBbs);
    EXPECT_EQ(memory->contents("BULLS/N1.RIP"), newRip);
    EXPECT_EQ(memory->names("BULLS"),
              (std::vector<std::string>{"N1.ANS", "N1.BBS", "N1.RIP", "N2.BBS"}));
}

TEST_F(RotationOnMemory, InterruptionsAreHeldExactlyAroundTheCommit) {
    board();
    EXPECT_EQ(run(), 1);
    const auto& events = memory->events();
    long hold = eventAt("hold"), resume = eventAt("resume");
    ASSERT_GE(hold, 0);
    ASSERT_GT(resume, hold);
    EXPECT_EQ(std::count(events.begin(), events.end(), "hold"), 1);
    std::string temporary = "OUT/" + std::string(dos::temporaryPrefix);
    for (long at = 0; at < static_cast<long>(events.size()); ++at) {
        const std::string& event = events[static_cast<std::size_t>(at)];
        bool changesTheSet = (event.starts_with("rename " + temporary) &&
                              event.find(" OUT/BLT1.") != std::string::npos) ||
                             event.starts_with("unlink OUT/BLT1.");
        bool finishesATemporary =
            event.starts_with("sync " + temporary) || event.starts_with("close " + temporary);
        bool held = at > hold && at < resume;
        EXPECT_EQ(changesTheSet, held) << event;
        if (finishesATemporary) {
            EXPECT_LT(at, hold) << event;
        }
    }
    EXPECT_EQ(resume - hold - 1, 4);  // three renames and one deletion
    EXPECT_GT(eventAt("sync folder OUT"), resume);
}

TEST_F(RotationOnMemory, FoldersAreLockedAroundThePosition) {
    struct Case {
        const char* label;
        const char* destination;
        bool locksRefused;
        std::vector<std::string> locks;
    } cases[] = {
        {"destination in its own folder", "OUT\\BLT1", false, {"lock .", "lock OUT"}},
        {"destination in the current folder", "BLT1", false, {"lock ."}},
        {"the current folder by another way", "OUT\\..\\BLT1", false, {"lock ."}},
        {"the host cannot lock", "OUT\\BLT1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        memory->node("NEWS.CFG")->bytes = std::string("BULLS\r\n") + c.destination + "\r\nN1\r\n";
        if (c.locksRefused) memory->refuseLocks();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(memory->contents("NEWS.POS"), "3");
        const auto& events = memory->events();
        long read = eventAt("open NEWS.POS");
        long stored = -1;
        for (long at = 0; at < static_cast<long>(events.size()); ++at)
            if (events[static_cast<std::size_t>(at)].ends_with(" NEWS.POS") &&
                events[static_cast<std::size_t>(at)].starts_with("rename "))
                stored = at;
        ASSERT_GE(read, 0);
        ASSERT_GT(stored, read);
        std::vector<std::string> locks, unlocks;
        for (long at = 0; at < static_cast<long>(events.size()); ++at) {
            const std::string& event = events[static_cast<std::size_t>(at)];
            if (event.starts_with("lock ")) {
                locks.push_back(event);
                EXPECT_LT(at, read) << event;
            }
            if (event.starts_with("unlock")) {
                unlocks.push_back(event);
                EXPECT_GT(at, stored) << event;
            }
        }
        EXPECT_EQ(locks, c.locks);
        EXPECT_EQ(unlocks.size(), c.locks.size());
    }
}

// The destination folder is swapped for a link to another between two calls: every name is
// found, made, renamed and removed through the folder opened first, so the other is never
// touched and the rotation happens in the folder that was moved aside.
TEST_F(RotationOnMemory, AFolderSwappedForALinkMeanwhileIsNotFollowed) {
    struct Case {
        const char* label;
        Call call;
        int count;
    } cases[] = {
        {"before the destination is locked (the current folder is locked first)", Call::lock, 2},
        {"after the locks, before the position is read (the list is read first)",
         Call::openForReading, 2},
        {"between two variants", Call::create, 2},
        {"before the first variant is put in place", Call::rename, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        memory->addFile("OTHER/BLT1.BBS", "other\r\n");
        memory->addFile("OTHER/KEEP", "keep\r\n");
        memory->before(c.call, c.count, [](MemoryHost& m) {
            m.move("OUT", "MOVED");
            m.addLink("OUT", "OTHER");
        });
        EXPECT_EQ(run(), 1);
        ASSERT_NE(memory->node("MOVED"), nullptr) << "the swap was not made";
        EXPECT_EQ(memory->names("OTHER"), (std::vector<std::string>{"BLT1.BBS", "KEEP"}));
        EXPECT_EQ(memory->contents("OTHER/BLT1.BBS"), "other\r\n");
        EXPECT_EQ(memory->names("MOVED"),
                  (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.RIP"}));
        EXPECT_EQ(memory->contents("MOVED/BLT1.BBS"), newBbs);
        EXPECT_EQ(memory->contents("MOVED/BLT1.RIP"), newRip);
        EXPECT_EQ(memory->contents("NEWS.POS"), "3");
    }
}

// Only what a killed run of the same user left: a regular file of the running user whose name
// is exactly a temporary's, and only in a folder whose lock is held, where no other run can be
// writing it.
TEST_F(RotationOnMemory, OnlyTheRunnersOwnLeftoversGoAndOnlyUnderTheLock) {
    struct Leftover {
        const char* name;
        std::function<void(MemoryHost&, const std::string&)> make;
        bool removed;  // when the lock is held
    };
    auto file = [](std::uint32_t owner) {
        return [owner](MemoryHost& m, const std::string& path) {
            m.addFile(path, "left\r\n");
            m.node(path)->owner = owner;
        };
    };
    const Leftover leftovers[] = {
        {".kavel-17-3.tmp", file(1000), true},
        {".kavel-0-123456789.tmp", file(1000), true},
        {".kavel-18-1.tmp", file(2000), false},
        {".kavel-19-1.tmp", [](MemoryHost& m, const std::string& p) { m.addLink(p, "BLT1.BBS"); },
         false},
        {".kavel-20-1.tmp", [](MemoryHost& m, const std::string& p) { m.addFolder(p); }, false},
        {".kavel-21-1.tmp", [](MemoryHost& m, const std::string& p) { m.addOther(p); }, false},
        {".kavel-1-2.tmpx", file(1000), false},
        {".kavel-1-2.bak", file(1000), false},
        {".kavel-a-1.tmp", file(1000), false},
        {".kavel-1-.tmp", file(1000), false},
        {".kavel--1.tmp", file(1000), false},
        {".kavel-12.tmp", file(1000), false},
        {"kavel-1-2.tmp", file(1000), false},
        {".KAVEL-1-2.TMP", file(1000), false},
    };
    for (bool locksRefused : {false, true}) {
        SCOPED_TRACE(locksRefused ? "locks refused" : "locks held");
        fresh();
        board();
        for (const Leftover& leftover : leftovers)
            leftover.make(*memory, std::string("OUT/") + leftover.name);
        memory->addFile(".kavel-1-1.tmp", "left\r\n");  // the current folder is swept too
        if (locksRefused) memory->refuseLocks();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), newBbs);
        for (const Leftover& leftover : leftovers) {
            const std::string path = std::string("OUT/") + leftover.name;
            EXPECT_EQ(memory->node(path) == nullptr, leftover.removed && !locksRefused) << path;
            long removal = eventAt("unlink " + path);
            if (removal >= 0) {
                EXPECT_GT(removal, eventAt("lock OUT")) << path;
            }
        }
        EXPECT_EQ(memory->node(".kavel-1-1.tmp") == nullptr, !locksRefused);
    }
}

// A new file in place of a link takes nothing from the link's target; one in place of a regular
// file takes its owner, group and bits, never a set-id bit; and no one may read it who could
// not read the source. Run as root, so that every owner asked for is given.
TEST_F(RotationOnMemory, AttributesOfANewDestination) {
    // Owner, group and mode bits as "owner:group mode", the mode in octal.
    auto shownOf = [](const MemoryHost::Node* node) {
        if (node == nullptr) return std::string("nothing");
        char text[40];
        std::snprintf(text, sizeof text, "%u:%u %04o", node->owner, node->group, node->permissions);
        return std::string(text);
    };
    auto give = [](MemoryHost::Node* node, const char* attributes) {
        std::sscanf(attributes, "%u:%u %o", &node->owner, &node->group, &node->permissions);
    };
    struct Case {
        const char* label;
        const char* source;
        const char* old;  // a regular file there, or the file a link there leads to
        bool link;
        const char* expected;
    } cases[] = {
        {"a regular file's owner, group and bits, but no set-id bit", "2000:3000 0644",
         "2100:3100 6775", false, "2100:3100 0775"},
        {"a link: what a new file gets", "2000:3000 0644", "2100:3100 0600", true, "0:0 0644"},
        {"a source others may not read", "2000:3000 0640", "2000:3000 0664", false,
         "2000:3000 0660"},
        {"... nor a group other than the source's", "2000:3000 0640", "2000:3100 0664", false,
         "2000:3100 0620"},
        {"... nor the source's group if it may not", "2000:3000 0600", "2000:3000 0644", false,
         "2000:3000 0600"},
        {"... nor an owner other than the source's", "2000:3000 0640", "2100:3000 0644", false,
         "0:3000 0640"},
        {"... nor the source's owner if it may not", "2000:3000 0040", "2000:3000 0644", false,
         "0:3000 0640"},
        {"a link, with a source others may not read", "2000:3000 0600", "2100:3100 0644", true,
         "0:0 0600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        memory->runAs(0, 0, true);
        memory->addFile("BULLS/N1.BBS", newBbs);
        give(memory->node("BULLS/N1.BBS"), c.source);
        const char* old = c.link ? "ELSE/TARGET" : "OUT/BLT1.BBS";
        memory->addFile(old, oldBbs);
        give(memory->node(old), c.old);
        if (c.link) memory->addLink("OUT/BLT1.BBS", "../ELSE/TARGET");
        dos::FolderScope folders;
        EXPECT_EQ(copy_file("BULLS\\", "N1", "OUT\\BLT1", folders), 1);
        EXPECT_EQ(memory->contents("OUT/BLT1.BBS"), newBbs);
        EXPECT_EQ(shownOf(memory->node("OUT/BLT1.BBS")), c.expected);
        if (c.link) {
            EXPECT_EQ(memory->contents("ELSE/TARGET"), oldBbs);
            EXPECT_EQ(shownOf(memory->node("ELSE/TARGET")), c.old);
        }
    }
}

// Another run holds a lock the whole minute a run waits: it ends naming the folder, having
// changed nothing, and lets go of the locks it took. A lock let go within the wait is taken.
TEST_F(RotationOnMemory, ALockAnotherRunHolds) {
    const std::string busy = "ERROR : Another run holds the lock of \n         ";
    struct Case {
        const char* label;
        const char* held;
        unsigned releasedAfter;
        const char* named;  // nullptr: the run rotates
    } cases[] = {
        {"the destination's, for the whole wait", "OUT", UINT_MAX, "OUT"},
        {"the current folder's, for the whole wait", ".", UINT_MAX, "/"},
        {"the destination's, let go within the wait", "OUT", 30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        memory->lockHeldElsewhere(c.held, c.releasedAfter);
        if (c.named == nullptr) {
            EXPECT_EQ(run(), 1);
            expectNewSet();
            EXPECT_EQ(memory->contents("NEWS.POS"), "3");
        } else {
            EXPECT_EQ(run(), 0);
            EXPECT_TRUE(endsWith(busy + c.named + "\n")) << shown;
            expectOldSet();
            EXPECT_EQ(memory->contents("NEWS.POS"), "2");
            EXPECT_EQ(changes(), std::vector<std::string>{});
        }
        EXPECT_EQ(memory->lockWaits(), std::vector<unsigned>{60});
        EXPECT_TRUE(memory->sleeps().empty());
    }
}

// A variant the disk has no room for is not begun: no temporary is made for it, and the old
// set stays whole.
TEST_F(RotationOnMemory, AVariantTheDiskHasNoRoomForIsNotBegun) {
    struct Case {
        const char* label;
        std::size_t room;
        long created;  // temporaries made in OUT before the copy stopped
    } cases[] = {
        {"the first variant", newBbs.size() - 1, 0},
        {"the last variant", newBbs.size() + newAns.size() + newRip.size() - 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh();
        board();
        memory->setCapacity(memory->usedBytes() + c.room);
        EXPECT_EQ(run(), 1);
        expectOldSet();
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_TRUE(endsWith("ERROR: Unable to copy files!\n")) << shown;
        const auto& events = memory->events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.starts_with("create OUT/"); }),
                  c.created);
    }
}

// As root, a folder or list that another user may change is not used, and nothing is done;
// the same board rotates for an ordinary user.
TEST_F(RotationOnMemory, AsRootWhatOthersMayWriteIsRefused) {
    const std::string refused =
        "ERROR : As root, KAVEL does not use what others may write:\n"
        "         ";
    struct Case {
        const char* label;
        const char* config;
        std::function<void(MemoryHost&)> change;
        const char* named;  // nullptr: nothing is refused
    } cases[] = {
        {"nothing others may write", "NEWS.CFG", [](MemoryHost&) {}, nullptr},
        {"the current folder is group-writable", "NEWS.CFG",
         [](MemoryHost& m) { m.node(".")->permissions = 0775; }, "/"},
        {"the list is another user's", "NEWS.CFG",
         [](MemoryHost& m) { m.node("NEWS.CFG")->owner = 1000; }, "NEWS.CFG"},
        {"the list is writable by all", "NEWS.CFG",
         [](MemoryHost& m) { m.node("NEWS.CFG")->permissions = 0646; }, "NEWS.CFG"},
        {"the list's folder is writable by all", "ETC\\NEWS.CFG",
         [](MemoryHost& m) { m.node("ETC")->permissions = 0777; }, "ETC"},
        {"the source folder is another user's", "NEWS.CFG",
         [](MemoryHost& m) { m.node("BULLS")->owner = 1000; }, "BULLS"},
        {"the destination folder is group-writable", "NEWS.CFG",
         [](MemoryHost& m) { m.node("OUT")->permissions = 0775; }, "OUT"},
    };
    for (const Case& c : cases) {
        for (bool root : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (root ? ", as root" : ", as a user"));
            fresh();
            board();
            memory->addFile("ETC/NEWS.CFG", *memory->contents("NEWS.CFG"));
            memory->giveAll(0, 0);
            if (root) memory->runAs(0, 0, true);
            c.change(*memory);
            if (root && c.named != nullptr) {
                EXPECT_EQ(run(c.config), 0);
                EXPECT_NE(shown.find(refused + c.named + "\n"), std::string::npos) << shown;
                expectOldSet();
                EXPECT_EQ(memory->contents("NEWS.POS"), "2");
                EXPECT_EQ(changes(), std::vector<std::string>{});
            } else {
                EXPECT_EQ(run(c.config), 1);
                EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
                expectNewSet();
                EXPECT_EQ(memory->contents("NEWS.POS"), "3");
            }
        }
    }
}

}  // namespace
