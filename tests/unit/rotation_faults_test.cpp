// Rotations on a host whose files live in memory, with faults set at the host: whatever fails,
// the old bulletin set stays whole, no temporary is left behind, and the messages and the
// position file tell what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/views.h"
#include "memory_host.h"
#include "rotation/rotation.h"

using kavel_test::MemoryHost;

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

    void SetUp() override {
        // The process screen was made before any test ran; only its view is the test's.
        win.screen().setObserver(&view);
        fresh();
    }

    void TearDown() override {
        expectHostLeftClean();
        win.screen().setObserver(nullptr);
        dos::useHost(nullptr);
    }

    // A new empty host in place, and the state a new invocation starts with.
    void fresh() {
        if (memory) expectHostLeftClean();
        memory = std::make_unique<MemoryHost>();
        dos::useHost(memory.get());
        shown.clear();
        position = 0;
    }

    void expectHostLeftClean() {
        EXPECT_EQ(memory->openHandles(), 0u) << "a file was left open";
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

TEST_F(RotationOnMemory, AnyFaultDuringTheCopyLeavesTheOldSetWhole) {
    // Bytes of the temporaries written before the one that is hit.
    const std::size_t beforeAns = newBbs.size(), beforeRip = newBbs.size() + newAns.size();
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
        {"disk full at the second byte of the first variant",
         [](MemoryHost& m) { m.setCapacity(m.usedBytes() + 1); }, true},
        {"disk full inside the second variant",
         [&](MemoryHost& m) { m.setCapacity(m.usedBytes() + beforeAns + 900); }, true},
        {"disk full at the last byte of the last variant",
         [&](MemoryHost& m) { m.setCapacity(m.usedBytes() + beforeRip + newRip.size() - 1); },
         true},
        {"the destination folder refuses new files",
         [](MemoryHost& m) { m.node("OUT")->readOnly = true; }, false},
        {"a destination variant is read-only",
         [](MemoryHost& m) { m.node("OUT/BLT1.ANS")->readOnly = true; }, true},
        {"a source variant may not be opened",
         [](MemoryHost& m) { m.node("BULLS/N1.ANS")->openRefused = true; }, true},
        {"the look at a source variant fails after a lacking one",
         [](MemoryHost& m) { m.node("BULLS/N1.RIP")->lookFails = true; }, true},
        {"the look at a lacking destination variant fails",
         [](MemoryHost& m) { m.node("OUT/BLT1.SCR")->lookFails = true; }, true},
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

TEST_F(RotationOnMemory, AReadOnlyVariantTheBulletinLacksSurvives) {
    board();
    memory->node("OUT/BLT1.SCR")->readOnly = true;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
    EXPECT_EQ(memory->names("OUT"),
              (std::vector<std::string>{"BLT1.ANS", "BLT1.BBS", "BLT1.RIP", "BLT1.SCR"}));
    EXPECT_EQ(memory->contents("OUT/BLT1.SCR"), oldScr);
    EXPECT_EQ(memory->contents("OUT/BLT1.RIP"), newRip);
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
        EXPECT_EQ(copy_file("BULLS\\", c.bulletin, c.destination), 1);
        EXPECT_EQ(memory->names("OUT"), c.outNames);
        for (const auto& [name, bytes] : c.outContents) EXPECT_EQ(memory->contents(name), bytes);
    }
}

TEST_F(RotationOnMemory, ALinkedDestinationFolderIsTheSourceItself) {
    board();
    memory->addLink("LINKED", "BULLS");
    EXPECT_EQ(copy_file("BULLS\\", "N1", "linked\\N1"), 0);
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

}  // namespace
