#pragma once
// What a connection may need to ask the user while it is being made: to
// trust an SSH host key seen for the first time, to know that a recorded
// key has changed, and to answer login prompts (SSH passwords and
// keyboard-interactive questions, a proxy's password). The user interface
// implements it with dialogs; tests answer with a script. Without one, new
// host keys are refused and nothing is asked.
//
// The calls are made from inside the connection's own event handling and
// may run a nested event loop; the connection stops its own work meanwhile
// and checks afterwards that it was not closed.

#include <QList>
#include <QString>
#include <QStringList>

namespace trevant {

struct TSshHostKey {
    QString host;              // as known_hosts names it: "host" or "[host]:port"
    QString keyType;           // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    QString fingerprint;       // the key the host shows: "SHA256:..."
    QString knownFingerprint;  // the key recorded for it, when that differs
    QString knownHostsFile;    // where keys are recorded
};

struct TLoginPrompt {
    QString text;              // "Password: "
    bool echo = false;         // the answer may be shown as it is typed
    QString value = {};        // what the answer holds at first (a user name already known)
};

struct TLoginQuestion {
    QString title;             // "bbs@example.org" or "Proxy 10.0.0.1:1080"
    QString instruction;       // the host's own words above the prompts; may be empty
    QList<TLoginPrompt> prompts;
};

class TCnxUi
{
public:
    virtual ~TCnxUi() = default;
    // A host whose key is not recorded: true to trust it (it is then
    // recorded), false to give up the connection.
    virtual bool TrustNewHostKey(const TSshHostKey &key) = 0;
    // The recorded key differs from the one shown: the connection is
    // refused; the user is told why, with both fingerprints.
    virtual void HostKeyChanged(const TSshHostKey &key) = 0;
    // One answer per prompt, in order; false when the user cancelled.
    virtual bool AnswerLogin(const TLoginQuestion &question, QStringList *answers) = 0;
};

} // namespace trevant
