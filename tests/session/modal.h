#pragma once
// Answers the message boxes a test provokes: every modal box that shows up
// is recorded and answered with the given button; other modal dialogs are
// recorded by their caption and cancelled.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace trevant::test {

class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer(answer)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + "|" + box->text();
                if (QAbstractButton *b = box->button(this->answer))
                    b->click();
                else
                    box->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                // Any other modal dialog (the address book) is cancelled.
                texts << dialog->windowTitle();
                dialog->reject();
            }
        });
        timer.start();
    }

    QStringList texts;
    QMessageBox::StandardButton answer;

private:
    QTimer timer;
};

} // namespace trevant::test
