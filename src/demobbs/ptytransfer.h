#pragma once
// Runs a file-transfer program (sz or rz) on a pseudo-terminal in raw mode
// and passes bytes between it and a telnet session: what the session
// receives goes to the program's input, what the program writes comes out
// through output(). The program's error output is dropped, never put into
// the stream. The program is started from an argument list, never through a
// shell.
//
// Output is read only while the reader allows it (setReading), so a client
// that reads slowly holds the program back instead of filling memory; the
// other way, pendingInput() tells the writer when to stop taking input
// until drained() says the program has caught up.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace trevant::demobbs {

class PtyTransfer : public QObject
{
    Q_OBJECT
public:
    explicit PtyTransfer(QObject *parent = nullptr);
    ~PtyTransfer() override;

    bool start(const QString &program, const QStringList &arguments, const QString &workDir,
               QString *error);
    void write(const QByteArray &data);
    void setReading(bool on);
    qsizetype pendingInput() const { return pending.size(); }
    // Ends the program; finished() follows, a moment after the program's
    // last output.
    void kill();
    bool running() const;

signals:
    void output(const QByteArray &data);
    void drained();
    void finished(int exitCode, bool normalExit);

private:
    void readMaster();
    void writePending();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void closeMaster();

    QProcess process;
    int master = -1;
    int slave = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray pending;
    bool backlog = false; // input was left waiting for the program
    bool reading = true;
};

} // namespace trevant::demobbs
