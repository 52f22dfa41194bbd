#pragma once
// The help window: readme.txt of the data folder in a read-only memo, a
// third of the screen wide and two thirds high, centred.

#include <QDialog>

class QPlainTextEdit;

namespace trevant {

class THelpWindow : public QDialog
{
public:
    THelpWindow(const QString &appPath, QWidget *parent = nullptr);
    QPlainTextEdit *Memo = nullptr;
};

} // namespace trevant
