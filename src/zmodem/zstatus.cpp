/*
 * Turns byte counts and elapsed time into the progress window's text and bar value, with no
 * widgets involved.
 */
#include "zmodem/zstatus.h"

#include <algorithm>
#include <cmath>

namespace trevant {

void InitFigures(TZFigures &f)
{
    f.FileName.clear();
    f.Bytes = QStringLiteral("  Bytes transferred (0%)");
    f.Status = QStringLiteral("OK");
    f.Percent = 0;
    f.Finished = false;
}

void CountFigures(TZFigures &f, qint64 n, qint64 size, qint64 ms)
{
    if (size == 0)
        return;
    // Rounded, not truncated: 512 of 2048 bytes gives 25, and 1 of 3 gives 33; only the bar value
    // below is clamped to 0..100.
    const qint64 p = std::llround(double(n) * 100.0 / double(size));
    f.Bytes = QStringLiteral("%1 of %2 Bytes transferred (%3%) ").arg(n).arg(size).arg(p);
    // For example, 5000 bytes in 2000 ms gives "2500 Bytes/second".
    if (ms > 0)
        f.Throughput = QStringLiteral("%1 Bytes/second").arg(std::llround(double(n) * 1000.0 / double(ms)));
    f.Percent = int(std::clamp<qint64>(p, 0, 100));
}

} // namespace trevant
