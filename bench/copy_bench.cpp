// Throughput of the bulletin text copy on 64 MiB of text, beside unix2dos and cp (with and without
// sending the copy to the disk, as kavel does) on the same data.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.h"
#include "rotation/rotation.h"

// Each benchmark passes the path of a generated CRLF or LF file to one of two loops: kavelCopy
// works inside this process, while external starts a command-line tool and waits for it. Both
// loops aim at the same output path, so later passes usually find a file there already. The inputs
// live in one shared object, made on first use and removed at normal exit. A step that reports
// failure aborts the program, so no rate is printed for it.
extern char** environ;

namespace {

constexpr std::size_t textSize = 64u << 20;

struct Data {
    std::filesystem::path folder;
    std::string crlf, lf, out;
    Data() {
        char pattern[] = "/tmp/kavel-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        crlf = (folder / "crlf.txt").string();
        lf = (folder / "lf.txt").string();
        out = (folder / "out.txt").string();
        std::string line = "A line of bulletin text, about as long as the ones sysops write.";
        std::ofstream crlfFile(crlf, std::ios::binary), lfFile(lf, std::ios::binary);
        // The size counts LF line ends: the line has 64 characters, so each pass adds 65, and
        // 1,032,445 passes give 67,108,925 bytes of LF text. The CRLF file holds the same lines,
        // one byte longer each.
        for (std::size_t size = 0; size < textSize; size += line.size() + 1) {
            crlfFile << line << "\r\n";
            lfFile << line << "\n";
        }
    }
    ~Data() { std::filesystem::remove_all(folder); }
};

Data& data() {
    // Built on the first call, which a benchmark makes before its timed loop starts, so writing
    // the inputs is not measured.
    static Data shared;
    return shared;
}

void run(const char* const* argv) {
    pid_t child;
    // Searches PATH for argv[0] and returns an error number rather than setting errno; argv must
    // end with a null pointer.
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0)
        std::abort();
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void kavelCopy(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        // Made anew in each pass, so opening and destruction are timed along with the copy.
        dos::TextReader source;
        dos::Replacement destination;
        if (!source.open(input) || !destination.begin(dos::resolveName(data().out)))
            std::abort();
        if (!copy_text(source, destination.text()) || !destination.finish() ||
            !destination.commit())
            std::abort();
    }
    // The rate counts input bytes, not output: 66 a line for CRLF, 65 for LF.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(input)));
}

void BM_KavelCopy_CRLF(benchmark::State& state) {
    kavelCopy(state, data().crlf);
}
void BM_KavelCopy_LF(benchmark::State& state) {
    kavelCopy(state, data().lf);
}

enum class Tool { unix2dos, cp, cpAndSync };

// kavel sends every copy down to the disk before it counts; cpAndSync does the same after cp.
void external(benchmark::State& state, const std::string& input, Tool tool) {
    for (auto _ : state) {
        if (tool == Tool::unix2dos) {
            // With -n the result goes to a second file; without it unix2dos would convert the
            // shared input in place.
            const char* argv[] = {"unix2dos",         "-q",   "-n", input.c_str(),
                                  data().out.c_str(), nullptr};
            run(argv);
        } else {
            const char* argv[] = {"cp", input.c_str(), data().out.c_str(), nullptr};
            run(argv);
        }
        if (tool == Tool::cpAndSync) {
            const char* argv[] = {"sync", data().out.c_str(), nullptr};
            run(argv);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(input)));
}

void BM_Unix2dos_CRLF(benchmark::State& state) {
    external(state, data().crlf, Tool::unix2dos);
}
void BM_Unix2dos_LF(benchmark::State& state) {
    external(state, data().lf, Tool::unix2dos);
}
void BM_Cp_CRLF(benchmark::State& state) {
    external(state, data().crlf, Tool::cp);
}
void BM_Cp_LF(benchmark::State& state) {
    external(state, data().lf, Tool::cp);
}
void BM_CpAndSync_CRLF(benchmark::State& state) {
    external(state, data().crlf, Tool::cpAndSync);
}
void BM_CpAndSync_LF(benchmark::State& state) {
    external(state, data().lf, Tool::cpAndSync);
}

}  // namespace

// Wall-clock time is used because this process's CPU time leaves out what the child processes
// spend.
BENCHMARK(BM_KavelCopy_CRLF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unix2dos_CRLF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Cp_CRLF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_CpAndSync_CRLF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_KavelCopy_LF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unix2dos_LF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Cp_LF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_CpAndSync_LF)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_MAIN();
