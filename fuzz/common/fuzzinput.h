#pragma once
// Shared by every fuzz target: reading a fuzz input and failing a check.
//
// A target reads its input from both ends: the bytes it feeds to the code
// under test come from the front (TakeData), the choices that steer the run
// (chunk sizes, operations, settings) from the back (Byte, Range). A plain
// capture used as an input is then mostly fed as it is, and the fuzzer can
// change the steering without shifting the data.
//
// FUZZ_CHECK aborts with the failed condition and, in the replay program,
// the name of the input being replayed; under libFuzzer the abort makes the
// input a finding, in the replay program a failed test.

#include <QByteArray>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace trevant::fuzz {

// The input being replayed, for messages; empty under libFuzzer.
inline const char *CurrentInput = "";

[[noreturn]] inline void Fail(const char *file, int line, const char *what, const char *detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s%s%s%s%s\n", file, line, what,
                 detail[0] ? " (" : "", detail, detail[0] ? ")" : "",
                 CurrentInput[0] ? "\n  input: " : "");
    if (CurrentInput[0])
        std::fprintf(stderr, "  %s\n", CurrentInput);
    std::fflush(stderr);
    std::abort();
}

class TFuzzInput
{
public:
    TFuzzInput(const uint8_t *data, size_t size) : p(data), front(0), back(size) {}

    bool Empty() const { return front >= back; }
    size_t Remaining() const { return back - front; }

    // One steering byte from the back; 0 once the input is used up.
    unsigned Byte() { return Empty() ? 0 : p[--back]; }
    // A value in lo..hi (inclusive) from one or two steering bytes.
    int Range(int lo, int hi)
    {
        const unsigned span = unsigned(hi - lo) + 1;
        unsigned v = Byte();
        if (span > 256)
            v = v << 8 | Byte();
        return lo + int(v % span);
    }
    bool Bool() { return Byte() & 1; }
    // Two values, read in this order (the order of a function's arguments
    // is not fixed, and the replay must read an input as the fuzzer did).
    QPoint Point(int xlo, int xhi, int ylo, int yhi)
    {
        const int x = Range(xlo, xhi);
        return QPoint(x, Range(ylo, yhi));
    }

    // Up to n data bytes from the front.
    QByteArray TakeData(size_t n)
    {
        if (n > Remaining())
            n = Remaining();
        QByteArray out(reinterpret_cast<const char *>(p + front), qsizetype(n));
        front += n;
        return out;
    }
    QByteArray TakeRest() { return TakeData(Remaining()); }

private:
    const uint8_t *p;
    size_t front;
    size_t back;
};

} // namespace trevant::fuzz

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::trevant::fuzz::Fail(__FILE__, __LINE__, #cond, "");                                  \
    } while (0)

// As FUZZ_CHECK, with a printf-style detail.
#define FUZZ_CHECK_MSG(cond, ...)                                                                  \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            char fuzzDetail_[512];                                                                 \
            std::snprintf(fuzzDetail_, sizeof fuzzDetail_, __VA_ARGS__);                           \
            ::trevant::fuzz::Fail(__FILE__, __LINE__, #cond, fuzzDetail_);                         \
        }                                                                                          \
    } while (0)

// The entry points every target defines (LLVMFuzzerInitialize optionally).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace trevant::fuzz {

// A folder for the files a target writes, in memory where the system has
// such a folder: a file system that syncs every saved file would slow the
// target down to a few runs a second.
inline std::unique_ptr<QTemporaryDir> ScratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return std::make_unique<QTemporaryDir>(shm + QStringLiteral("/trevant-fuzz-XXXXXX"));
    return std::make_unique<QTemporaryDir>();
}

} // namespace trevant::fuzz
