#include "webview/browserstatus.h"

#include <cstdint>

namespace trevant {

std::optional<QString> BrowserProgressText(int progress, int progressMax)
{
    if (progressMax == 0)
        return std::nullopt;
    // The product in 32 bits as the percentage always was (it wraps rather
    // than overflows); the division in 64 so no quotient can trap.
    const int32_t product = int32_t(uint32_t(progress) * 100u);
    const int32_t percent = int32_t(int64_t(product) / progressMax);
    return QStringLiteral("Downloading...:%1% Finished").arg(percent);
}

} // namespace trevant
