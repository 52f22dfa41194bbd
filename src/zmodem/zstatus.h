#pragma once
// What the ZModem engine shows of a transfer, and the two small interfaces
// through which it reaches its progress window and the file chooser. The
// engine fills in the figures; a window only paints them, so the engine
// runs (and is tested) without widgets.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace trevant {

struct TZFigures {
    QString Caption = QStringLiteral("ZModem Download Statics");
    QString FileName = QStringLiteral("NoName");
    QString Throughput = QStringLiteral("99999 KB/s");
    QString Bytes = QStringLiteral("0 of %d Bytes transferred:(d%)");
    int Percent = 0; // 0..100, for the bar
    QString Status = QStringLiteral("OK");
    // The transfer is over and did not succeed: the window stays to show
    // why, and its button closes it.
    bool Finished = false;
};

// Figures at the start of a file: no name, no bytes, status "OK".
void InitFigures(TZFigures &f);
// Bytes, percentage and throughput after n of size bytes in ms
// milliseconds. A size of 0 leaves them unchanged, and so does the
// throughput while no time has passed.
void CountFigures(TZFigures &f, qint64 n, qint64 size, qint64 ms);

// The progress window as the engine sees it.
class TZStatusView
{
public:
    virtual ~TZStatusView() = default;
    virtual void ShowFigures(const TZFigures &f) = 0;
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual bool IsVisible() const = 0;
    // What the Cancel button does; set by the engine.
    std::function<void()> OnCancel;
};

// What the user interface provides to transfers; installed by the ui layer.
class TZModemUi
{
public:
    virtual ~TZModemUi() = default;
    virtual std::unique_ptr<TZStatusView> CreateStatusView() = 0;
    // Asks which files to send; empty when the user cancels.
    virtual QStringList ChooseUploadFiles() = 0;
    // The transfer is over; status says how it ended (for a download that
    // went well, where the files are), as its window showed it last.
    virtual void TransferEnded(const QString &status, bool failed)
    {
        Q_UNUSED(status);
        Q_UNUSED(failed);
    }
};

} // namespace trevant
