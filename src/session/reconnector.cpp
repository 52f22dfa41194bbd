#include "session/reconnector.h"

#include "session/monotonic.h"
#include "session/windowactions.h"
#include "telnet/tncnx.h"

#include <algorithm>
#include <iterator>

namespace trevant {

TReconnector::TReconnector(TWindowActions &window, QObject *parent) : QObject(parent), w(window)
{
    Clock = MonotonicMs;
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
}

QString TReconnector::OfferText(const TReconnect &plan, qint64 now, bool lost)
{
    if (!lost)
        return QString();
    if (plan.Waiting()) {
        // Whole seconds, rounded up, so the count never shows 0 before the try.
        const qint64 seconds = (plan.Remaining(now) + 999) / 1000;
        return QStringLiteral("Reconnecting in %1 s, try %2 of %3 (Enter: now, any other key: stop)")
            .arg(seconds)
            .arg(plan.Tries() + 1)
            .arg(plan.MaxTries);
    }
    if (plan.Tries() > 0)
        return QStringLiteral("Reconnecting, try %1 of %2...").arg(plan.Tries()).arg(plan.MaxTries);
    if (plan.GaveUp())
        return QStringLiteral("No connection after %1 tries. Reconnect (Enter)").arg(plan.MaxTries);
    return QStringLiteral("Reconnect (Enter)");
}

void TReconnector::SetAuto(bool on)
{
    Plan.Auto = on;
    if (!on && (Plan.Waiting() || Plan.Tries() > 0)) {
        Plan.Stop();
        Show();
    }
}

void TReconnector::SessionLost()
{
    offered = true;
    Plan.SessionLost(Clock());
    Show();
}

bool TReconnector::RetryCanHelp(uint16_t error)
{
    static const uint16_t final[] = {
        TnErrServiceNotFound,    TnErrProxySetting,      TnErrProxyAuthRequired,
        TnErrProxyLoginRefused,  TnErrProxyLoginCancelled, TnErrProxyForbidden,
        TnErrSshHostKeyRejected, TnErrSshHostKeyChanged, TnErrSshKnownHosts,
        TnErrSshAuthFailed,      TnErrSshAuthCancelled,
    };
    return std::find(std::begin(final), std::end(final), error) == std::end(final);
}

void TReconnector::AttemptFailed(uint16_t error)
{
    // Only an automatic try continues the series (a host that takes the
    // connection and drops it at once counts as a failed try too); a
    // failed connect of the user's own has said why by itself.
    if (Plan.Tries() == 0)
        return;
    offered = true;
    if (RetryCanHelp(error))
        Plan.TryFailed(Clock());
    else
        Plan.Stop();
    Show();
}

void TReconnector::SessionOpened()
{
    offered = false;
    Plan.Connected(Clock());
    Show();
}

void TReconnector::UserTookOver()
{
    offered = false;
    Plan.Stop();
    Show();
}

void TReconnector::KeyPressed()
{
    if (!offered || (!Plan.Waiting() && Plan.Tries() == 0))
        return;
    Plan.Stop();
    Show();
}

void TReconnector::Tick()
{
    const qint64 now = Clock();
    if (Plan.Due(now)) {
        Plan.TryStarted();
        Show();
        if (Connect)
            Connect();
        return;
    }
    Show();
}

void TReconnector::Show()
{
    w.ShowReconnectOffer(OfferText(Plan, Clock(), offered));
    ScheduleTick();
}

void TReconnector::ScheduleTick()
{
    const qint64 remaining = Plan.Remaining(Clock());
    if (remaining < 0) {
        Timer.stop();
        return;
    }
    // Once a second for the countdown, and exactly at the try.
    const qint64 toNextSecond = remaining % 1000 == 0 ? 1000 : remaining % 1000;
    Timer.start(int(std::min(remaining, toNextSecond)));
}

} // namespace trevant
