#pragma once
// The receiving side of the ZModem engine: a batch of any number of files
// from the host's sender, each written as NAME.part and given its name when
// complete. Part of TzpModem (zpmodem.h), whose invariants it keeps.
//
//   rzWaitHeader -ZFILE-> rzFileInfo -info-> rzWaitData -ZDATA-> rzData
//   rzData -ZCRCE-> rzWaitEOF -ZEOF-> rzWaitHeader (next file)
//   any state -ZFIN-> rzCleanUp (our ZFIN, then the sender's "OO")

#include "zmodem/zpmodem.h"

namespace trevant {

class TzpModem::TReceiver : public TzpModem::TSide
{
public:
    using TSide::TSide;

    // Counters and flags to their start.
    void Reset();
    // Announces ZRINIT and waits for the first header.
    void Prepare();
    void OnHeader() override;
    void OnSubpacket() override;
    void Retry() override;
    qint64 Offset() const override { return received; }
    QString CloseFiles() override;
    // After our ZFIN: the rest of the sender's ZFIN header and its "OO" end
    // the transfer; returns how many of the bytes belong to it.
    qsizetype ReadEnd(const char *p, qsizetype n);

private:
    void OnWaitHeader(const TZHeader &h);
    void OnWaitData(const TZHeader &h);
    void SendZRInit();
    void StartFile();
    void OpenFile();
    void WriteData();
    void CompleteFile();
    void AskPosition();
    void EndBatch();
    void EndReceive();

    TZDownload download;
    qint64 received = 0;
    qint64 modTime = -1;
    bool awaitingData = false; // asked for a position, waiting for its ZDATA
    int endOs = 0;             // "O" bytes of the closing "OO" seen
};

} // namespace trevant
