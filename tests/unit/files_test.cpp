// The file services on the real POSIX host, for what only a real disk shows; their own rules are
// tested on the memory host (files_on_memory_test.cpp).
#include "files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ScratchDir : public ::testing::Test {
protected:
    fs::path root;
    fs::path previous;
    void SetUp() override {
        char pattern[] = "/tmp/kavel-unit-XXXXXX";
        root = ::mkdtemp(pattern);
        previous = fs::current_path();
        fs::current_path(root);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(root);
    }
    static void put(const fs::path& name, const std::string& bytes) {
        fs::create_directories(fs::absolute(name).parent_path());
        std::ofstream(name, std::ios::binary) << bytes;
    }
};

}  // namespace

// What the POSIX host itself does beneath the file services: a real link is followed to what it
// leads to and removed as a name, and a FIFO is never opened.
TEST_F(ScratchDir, RealLinksAndFifos) {
    put("only/.hidden", "x");
    fs::create_symlink(root / "only/.hidden", "only/link");
    EXPECT_EQ(dos::findfirst("only\\*.*"), 0);  // a link to a file is a file
    dos::TextReader reader;
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    EXPECT_FALSE(reader.open("FIFO"));
    EXPECT_EQ(dos::replaceable(dos::resolveName("FIFO")).failure().kind,
              dos::Failure::Kind::notAFile);
    EXPECT_NE(dos::remove("fifo"), 0);
    EXPECT_TRUE(fs::is_fifo("fifo"));
    EXPECT_EQ(dos::remove("ONLY\\LINK"), 0);
    EXPECT_TRUE(fs::exists("only/.hidden"));
}

TEST(TextReader, ReadErrorIsNotTheEnd) {
    // Reading a process's memory from address 0 fails with an I/O error, even for root.
    dos::TextReader reader;
    ASSERT_TRUE(reader.open("/proc/self/mem"));
    char buf[16];
    reader.read(buf, sizeof buf);
    EXPECT_TRUE(reader.bad());
    EXPECT_TRUE(reader.eof());
}
