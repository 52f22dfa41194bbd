/*
 * Shows the connection's questions as modal dialogs over a parent window. Two static helpers build
 * the texts for a new or a changed SSH host key, and each is shown in its own message box. Login
 * prompts are gathered into one form, and its answers come back in prompt order. Each dialog runs
 * its own exec(), which is a nested event loop. The parent is held through a QPointer, so if that
 * window is gone, a dialog opens without a parent.
 */
#include "telnet/cnxdialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace trevant {

TCnxDialogs::TCnxDialogs(QWidget *dialogParent) : QObject(dialogParent), dialogParent(dialogParent)
{
}

QString TCnxDialogs::NewHostKeyText(const TSshHostKey &key)
{
    // The multi-argument arg() fills host, key type, fingerprint and file in one pass, so a %
    // inside a fingerprint or path is not read as another placeholder.
    return QStringLiteral("The host %1 is not known yet.\n\n"
                          "Its %2 key has the fingerprint\n%3\n\n"
                          "Compare it with the fingerprint the BBS publishes. Trust this host "
                          "and remember its key (in %4)?")
        .arg(key.host, key.keyType, key.fingerprint, key.knownHostsFile);
}

QString TCnxDialogs::ChangedHostKeyText(const TSshHostKey &key)
{
    // %1 appears twice, in the message and in the ssh-keygen command, and arg() fills both; an
    // empty knownFingerprint is shown as a key of another type rather than as a blank.
    return QStringLiteral("The host key of %1 has changed!\n\n"
                          "Recorded:    %2\n"
                          "Shown now: %3 (%4)\n\n"
                          "Someone may be pretending to be this host, or its key was replaced. "
                          "Trevant does not connect. If the change is expected, remove the old "
                          "key from %5 (ssh-keygen -R \"%1\") and connect again.")
        .arg(key.host,
             key.knownFingerprint.isEmpty() ? QStringLiteral("a key of another type")
                                            : key.knownFingerprint,
             key.fingerprint, key.keyType, key.knownHostsFile);
}

bool TCnxDialogs::TrustNewHostKey(const TSshHostKey &key)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"), NewHostKeyText(key),
                    QMessageBox::NoButton, dialogParent);
    QPushButton *trust = box.addButton(QStringLiteral("Trust and connect"), QMessageBox::YesRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter or Esc never trusts the key; only
    // a click on the added trust button returns true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == trust;
}

void TCnxDialogs::HostKeyChanged(const TSshHostKey &key)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Trevant"), ChangedHostKeyText(key),
                    QMessageBox::Ok, dialogParent);
    box.exec();
}

bool TCnxDialogs::AnswerLogin(const TLoginQuestion &question, QStringList *answers)
{
    // A dialog on the stack: every widget below is created under it or its layouts, so all of them
    // go when the function returns.
    QDialog dialog(dialogParent);
    dialog.setWindowTitle(QStringLiteral("Log in to %1").arg(question.title));
    auto *layout = new QVBoxLayout(&dialog);
    if (!question.instruction.isEmpty()) {
        auto *text = new QLabel(question.instruction, &dialog);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText); // the host's words, never markup
        layout->addWidget(text);
    }
    auto *form = new QFormLayout;
    QList<QLineEdit *> edits;
    for (const TLoginPrompt &p : question.prompts) {
        auto *edit = new QLineEdit(p.value, &dialog);
        edit->setEchoMode(p.echo ? QLineEdit::Normal : QLineEdit::Password);
        const QString label = p.text.trimmed();
        // A prompt that is only whitespace gets an empty caption, so the accessible name falls
        // back to a fixed word.
        edit->setAccessibleName(label.isEmpty() ? QStringLiteral("Answer") : label);
        auto *caption = new QLabel(label, &dialog);
        caption->setTextFormat(Qt::PlainText);
        caption->setBuddy(edit);
        form->addRow(caption, edit);
        edits << edit;
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The first answer still to give takes the keyboard (the password, when
    // the user name is known).
    for (QLineEdit *e : edits) {
        // Example: a prefilled User prompt followed by an empty Password prompt focuses Password;
        // when every field is filled, the last one gets the focus.
        if (e->text().isEmpty() || e == edits.last()) {
            e->setFocus();
            break;
        }
    }

    const bool ok = dialog.exec() == QDialog::Accepted;
    // Answers are cleared even on cancel and filled only on OK, one per prompt; each field is
    // emptied after it is read.
    answers->clear();
    for (QLineEdit *e : edits) {
        if (ok)
            *answers << e->text();
        e->clear();
    }
    return ok;
}

} // namespace trevant
