#pragma once
// The sending side of the ZModem engine: the files the user picks, one
// after another, to the host's receiver. Part of TzpModem (zpmodem.h),
// whose invariants it keeps.
//
//   szInit -ZRINIT-> szHandshake -ZRINIT, files chosen-> szCheckFile
//   szCheckFile -ZRPOS-> szSending (timer ticks send the blocks)
//   szSending -ZCRCW sent-> szWindowAck -ZACK-> szSending
//   last block sent -> szCheckEOF -ZRINIT-> szCheckFile (next file) or
//   szWaitFin -ZFIN-> szDone ("OO")
// Each state has one handler for the receiver's headers.

#include "zmodem/zpmodem.h"

#include <QFile>

namespace trevant {

class TzpModem::TSender : public TzpModem::TSide
{
public:
    using TSide::TSide;

    // Types "rz" and sends ZRQINIT.
    void Prepare();
    void OnHeader() override;
    void Retry() override;
    qint64 Offset() const override { return position; }
    QString CloseFiles() override;
    void FollowCancel() override;
    bool WaitingForUser() const override { return choosing; }
    void StopTimer();
    // How long the data has not moved: no block could be handed to the
    // link since (ms).
    qint64 Unread() const { return taken.elapsed(); }

private:
    using THandler = void (TSender::*)(const TZHeader &);
    struct TStateHandler {
        TState state;
        THandler handler;
    };
    static const TStateHandler Handlers[];

    void OnInit(const TZHeader &h);
    void OnHandshake(const TZHeader &h);
    void OnCheckFile(const TZHeader &h);
    void OnSending(const TZHeader &h);
    void OnWindowAck(const TZHeader &h);
    void OnCheckEOF(const TZHeader &h);
    void OnWaitFin(const TZHeader &h);
    // What the receiver may say in any state while a file's data goes out;
    // false when the header is not one of those.
    bool OnDataHeader(const TZHeader &h);

    void TakeCapabilities(const TZHeader &h);
    void ChooseFiles();
    void OfferNextFile();
    void SkipFile();
    void SendFileInfo();
    void StartData(qint64 offset);
    void Reposition(qint64 offset);
    void SendFin();
    void SendEof();
    void SendFileCrc();
    void TransmitEvent();
    QString Summary() const;

    QStringList queue;
    QString sendingPath;
    QFile inFile;
    bool choosing = false;
    bool chosen = false;
    qint64 position = 0;
    qint64 highestAsked = -1; // the furthest offset the receiver asked for
    qint64 sentBytes = 0;     // of the files sent whole
    int rxBufSize = 0;
    int blockSize = BlockMax;
    qint64 windowLeft = 0;
    bool sendCrc32 = false;
    QTimer *sendTimer = nullptr;
    QElapsedTimer taken;      // since the link last took a block
    QByteArray block;
};

} // namespace trevant
