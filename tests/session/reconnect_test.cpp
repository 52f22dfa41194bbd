// When a dropped session is tried again and what the offer in the status
// bar says, on a clock of the test's own.

#include "windowstub.h"
#include "session/reconnect.h"
#include "session/reconnector.h"
#include "telnet/tncnx.h"

#include <gtest/gtest.h>

#include <functional>

using namespace trevant;

TEST(ReconnectTest, PausesDoubleUpToAMinute)
{
    const qint64 expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(TReconnect::PauseBefore(n), expected[n - 1]) << n;
    EXPECT_EQ(TReconnect::PauseBefore(1000), 60000);
}

TEST(ReconnectTest, OffByDefault)
{
    TReconnect r;
    EXPECT_FALSE(r.Auto);
    EXPECT_FALSE(r.SessionLost(0));
    EXPECT_FALSE(r.Waiting());
    EXPECT_EQ(r.Remaining(0), -1);
}

// A host that stays down: the tries come at growing pauses and end after
// MaxTries.
TEST(ReconnectTest, SeriesAgainstAHostThatStaysDown)
{
    TReconnect r;
    r.Auto = true;
    r.MaxTries = 7;
    qint64 now = 1000;
    ASSERT_TRUE(r.SessionLost(now));
    QList<qint64> pauses;
    for (;;) {
        const qint64 wait = r.Remaining(now);
        EXPECT_FALSE(r.Due(now + wait - 1));
        now += wait;
        ASSERT_TRUE(r.Due(now));
        pauses << wait;
        r.TryStarted();
        EXPECT_FALSE(r.Waiting()) << "nothing is scheduled while a try runs";
        now += 300; // the try takes a while to fail
        if (!r.TryFailed(now))
            break;
    }
    EXPECT_EQ(pauses, QList<qint64>({2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    EXPECT_EQ(r.Tries(), 0);
    EXPECT_TRUE(r.GaveUp());
    EXPECT_FALSE(r.Waiting());
}

TEST(ReconnectTest, StoppedByTheUser)
{
    TReconnect r;
    r.Auto = true;
    ASSERT_TRUE(r.SessionLost(0));
    r.Stop(); // a key
    EXPECT_FALSE(r.Waiting());
    EXPECT_FALSE(r.Due(1000000));
    EXPECT_FALSE(r.GaveUp());
    // A try that was under way fails afterwards: nothing new is scheduled.
    ASSERT_TRUE(r.SessionLost(0));
    r.TryStarted();
    r.Stop();
    EXPECT_FALSE(r.TryFailed(5000));
}

TEST(ReconnectTest, AHostThatDropsAtOnceIsNotCalledEveryTwoSeconds)
{
    TReconnect r;
    r.Auto = true;
    qint64 now = 0;
    QList<qint64> pauses;
    ASSERT_TRUE(r.SessionLost(now));
    for (int i = 0; i < 5; ++i) {
        pauses << r.Remaining(now);
        now += r.Remaining(now);
        r.TryStarted();
        r.Connected(now);
        now += 1000; // connected, then dropped a second later
        ASSERT_TRUE(r.SessionLost(now));
    }
    EXPECT_EQ(pauses, QList<qint64>({2000, 4000, 8000, 16000, 32000}));

    // A session that held a while is a success: the next loss starts over.
    r.TryStarted();
    r.Connected(now);
    now += TReconnect::StableMs;
    ASSERT_TRUE(r.SessionLost(now));
    EXPECT_EQ(r.Remaining(now), 2000);
    EXPECT_EQ(r.Tries(), 0);
}

// --- the offer in the status bar and the tries it makes

namespace {

struct ReconnectRig {
    test::WindowStub window;
    TReconnector r{window};
    qint64 now = 5000;
    int connects = 0;

    explicit ReconnectRig(bool autoTries, int maxTries = TReconnect::DefaultMaxTries)
    {
        r.Clock = [this] { return now; };
        r.Connect = [this] { ++connects; };
        r.SetAuto(autoTries);
        r.Plan.MaxTries = maxTries;
    }
    // Lets the clock run to the timer's next tick and runs it.
    void tickAfter(qint64 ms)
    {
        now += ms;
        r.Tick();
    }
    const QString &offer() const { return window.reconnectOffer; }
};

} // namespace

TEST(ReconnectorTest, WithoutAutomaticTriesTheOfferWaitsForTheUser)
{
    ReconnectRig rig(false);
    rig.r.SessionLost();
    EXPECT_EQ(rig.offer(), "Reconnect (Enter)");
    EXPECT_FALSE(rig.r.Timer.isActive());
    rig.tickAfter(3600000);
    EXPECT_EQ(rig.connects, 0);
    // The user's own connect fails: that starts no tries and the offer goes.
    rig.r.UserTookOver();
    EXPECT_EQ(rig.offer(), "");
    rig.r.AttemptFailed();
    EXPECT_EQ(rig.offer(), "");
    EXPECT_FALSE(rig.r.Plan.Waiting());
}

TEST(ReconnectorTest, AutomaticTriesCountDownAndGiveUp)
{
    ReconnectRig rig(true, 2);
    rig.r.SessionLost();
    EXPECT_EQ(rig.offer(), "Reconnecting in 2 s, try 1 of 2 (Enter: now, any other key: stop)");
    ASSERT_TRUE(rig.r.Timer.isActive());
    EXPECT_LE(rig.r.Timer.interval(), 1000);
    rig.tickAfter(1500);
    EXPECT_EQ(rig.offer(), "Reconnecting in 1 s, try 1 of 2 (Enter: now, any other key: stop)");
    EXPECT_EQ(rig.r.Timer.interval(), 500); // exactly at the try, not a second late
    EXPECT_EQ(rig.connects, 0);
    rig.tickAfter(500);
    EXPECT_EQ(rig.connects, 1);
    EXPECT_EQ(rig.offer(), "Reconnecting, try 1 of 2...");
    EXPECT_FALSE(rig.r.Timer.isActive()) << "no tick while the try runs";

    rig.r.AttemptFailed();
    EXPECT_EQ(rig.offer(), "Reconnecting in 4 s, try 2 of 2 (Enter: now, any other key: stop)");
    rig.tickAfter(4000);
    EXPECT_EQ(rig.connects, 2);
    // The host takes the connection and drops it at once: a failed try.
    rig.r.SessionOpened();
    EXPECT_EQ(rig.offer(), "");
    rig.r.AttemptFailed();
    EXPECT_EQ(rig.offer(), "No connection after 2 tries. Reconnect (Enter)");
    EXPECT_FALSE(rig.r.Timer.isActive());
    rig.tickAfter(3600000);
    EXPECT_EQ(rig.connects, 2);
}

// Any key, or the setting turned off, ends the tries whether one is waited
// for or under way; the offer to reconnect by hand stays.
TEST(ReconnectorTest, AKeyOrTheSettingStopsTheTries)
{
    const std::function<void(TReconnector &)> stops[] = {
        [](TReconnector &r) { r.KeyPressed(); },
        [](TReconnector &r) { r.SetAuto(false); },
    };
    for (const auto &stop : stops) {
        ReconnectRig rig(true);
        rig.r.SessionLost();
        stop(rig.r);
        EXPECT_EQ(rig.offer(), "Reconnect (Enter)");
        EXPECT_FALSE(rig.r.Timer.isActive());
        rig.tickAfter(60000);
        EXPECT_EQ(rig.connects, 0);

        rig.r.SetAuto(true);
        rig.r.SessionLost();
        rig.tickAfter(2000);
        ASSERT_EQ(rig.connects, 1);
        stop(rig.r); // while the try runs
        rig.r.AttemptFailed();
        EXPECT_EQ(rig.offer(), "Reconnect (Enter)");
        EXPECT_FALSE(rig.r.Plan.Waiting());
    }
    // Keys typed into an open session change nothing.
    ReconnectRig rig(true);
    rig.r.SessionOpened();
    rig.r.KeyPressed();
    rig.r.SessionLost();
    EXPECT_TRUE(rig.r.Plan.Waiting());
}

// Failures another try cannot mend end the tries at once: the user is not
// asked about the same host key or login again and again.
TEST(ReconnectorTest, OnlyFailuresATryCanMendAreTriedAgain)
{
    const struct {
        uint16_t error;
        bool triedAgain;
    } cases[] = {
        {0, true},
        {TnErrConnectionRefused, true},
        {TnErrTimedOut, true},
        {TnErrProxyRefused, true},
        {TnErrSshHandshake, true},
        {TnErrSshHostKeyChanged, false},
        {TnErrSshHostKeyRejected, false},
        {TnErrSshAuthCancelled, false},
        {TnErrSshAuthFailed, false},
        {TnErrProxySetting, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.error);
        ReconnectRig rig(true);
        rig.r.SessionLost();
        rig.tickAfter(2000);
        rig.r.AttemptFailed(k.error);
        EXPECT_EQ(rig.r.Plan.Waiting(), k.triedAgain);
        EXPECT_EQ(rig.offer().startsWith("Reconnect (Enter)"), !k.triedAgain);
    }
}
