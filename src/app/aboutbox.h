#pragma once
// The about box: the program's name and version, its licence, the
// libraries it uses, and two live lines: the author's address (starts a
// feedback mail) and the user forum.

#include <QDialog>

#include <functional>

class QLabel;

namespace trevant {

class TAboutBox : public QDialog
{
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    std::function<void()> OnAuthorClick, OnForumClick;
    QLabel *AuthorLine = nullptr, *ForumLine = nullptr;
    // The name, version, licence and libraries, as shown.
    QString Text() const;

private:
    QLabel *info = nullptr;
};

} // namespace trevant
