#pragma once
// Offers to reconnect a session that dropped, and makes the automatic tries
// when they are on. The session commands report what happens to the
// connection; this class decides when to try again (through TReconnect),
// makes the try through Connect and keeps the window's reconnect offer up
// to date. The offer names its keys: Enter connects at once (a connect of
// the user's own), any other key on the terminal stops the waiting.

#include "session/reconnect.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace trevant {

class TWindowActions;

class TReconnector : public QObject
{
public:
    explicit TReconnector(TWindowActions &window, QObject *parent = nullptr);

    // The plan with its settings (Plan.Auto, Plan.MaxTries).
    TReconnect Plan;
    // Milliseconds of a monotonic clock; tests replace it.
    std::function<qint64()> Clock;
    // Makes a try: connects to the site again.
    std::function<void()> Connect;

    // Turns the automatic tries on or off; off ends a series under way.
    void SetAuto(bool on);

    // An open session ended without the user's command.
    void SessionLost();
    // A connect attempt ended without a session, with the connection's
    // error code. A failure that another try cannot mend (a refused host
    // key, a cancelled or refused login, a bad proxy or port setting) ends
    // the tries, so the user is not asked the same again and again.
    void AttemptFailed(uint16_t error = 0);
    static bool RetryCanHelp(uint16_t error);
    // A session is open: the offer goes.
    void SessionOpened();
    // The user connected or disconnected: the series ends, the offer goes.
    void UserTookOver();
    // A key on the terminal: automatic tries stop (a try under way is
    // the last), the offer to reconnect by hand stays.
    void KeyPressed();

    // Runs while a try is scheduled: makes the try when it is due, else
    // refreshes the countdown. Tests call it with their own clock.
    void Tick();
    QTimer Timer;

    // The offer's text for the state of the plan; empty: no offer.
    static QString OfferText(const TReconnect &plan, qint64 now, bool lost);

private:
    void Show();
    void ScheduleTick();

    bool offered = false; // a session was lost and none is open now
    TWindowActions &w;
};

} // namespace trevant
