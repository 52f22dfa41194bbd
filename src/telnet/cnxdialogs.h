#pragma once
// The connection's questions as dialogs over the main window: a new SSH
// host key to trust or not, a changed one refused with both fingerprints,
// and the login prompts of SSH hosts and proxies.

#include "telnet/cnxui.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace trevant {

class TCnxDialogs : public QObject, public TCnxUi
{
public:
    explicit TCnxDialogs(QWidget *dialogParent);

    bool TrustNewHostKey(const TSshHostKey &key) override;
    void HostKeyChanged(const TSshHostKey &key) override;
    bool AnswerLogin(const TLoginQuestion &question, QStringList *answers) override;

    // The texts of the two host-key boxes, for the boxes and their tests.
    static QString NewHostKeyText(const TSshHostKey &key);
    static QString ChangedHostKeyText(const TSshHostKey &key);

private:
    QPointer<QWidget> dialogParent;
};

} // namespace trevant
