#pragma once
// The two settings pages: one group per data file (settingsfiles.h), each
// with its text box, a load button ("更新") and a save button ("保存").
// A change of a box enables "reload all". The save button is on exactly
// while the box holds what the file holds plus an edit of the user's: a
// file that could not be shown (too large, unreadable) leaves its box
// read-only, says why beside it, and can never be saved over from there.
// "reload all" reads the saved files into the structures the program
// works with, which take effect at once.

#include <QObject>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace trevant {

struct TSessionState;
class TWindowActions;

class TSettingsPages : public QObject
{
    Q_OBJECT
public:
    static constexpr int GroupCount = 6;

    TSettingsPages(TSessionState &state, TWindowActions &window, QObject *parent = nullptr);

    // Start-up: the working structures from their files, every box from
    // its file, "reload all" disabled. Files that cannot be read are
    // named in the status bar.
    void FormCreate();
    // Every box from its file, "reload all" disabled: FormCreate without the
    // working structures, for pages built after start-up loaded those.
    void LoadBoxes();
    // Load and save of the group with this Tag (btLoad4Click, btSave4Click).
    void btLoad4Click(int tag);
    void btSave4Click(int tag);
    void btReloadAllClick();

    // The group's file: the data folder and the buttons' hint.
    QString FileName(int tag) const;

    // Enables or disables the window's "reload all" button.
    std::function<void(bool on)> EnableReloadAll;
    // After the working structures were reloaded: what else reads them
    // (the screen keywords, the format buttons' tips) catches up.
    std::function<void()> AfterReload;

    QWidget *SettingITab = nullptr, *SettingIITab = nullptr;
    std::array<QGroupBox *, GroupCount> Groups{};
    std::array<QPlainTextEdit *, GroupCount> SettingMemos{};
    std::array<QToolButton *, GroupCount> btLoad{}, btSave{};
    // Why a group's file is not shown as it is, beside its box; hidden
    // while there is nothing to say.
    std::array<QLabel *, GroupCount> Notices{};

private:
    // Quietly: problems go to the status bar instead of message boxes.
    void load(int tag, bool quietly);
    void changed();
    void setNotice(int tag, const QString &text);
    void updateSave(int tag);
    // The box holds the file's text (or the file is missing): edits of it
    // may be saved.
    std::array<bool, GroupCount> shown{};
    // The file's bytes are no clean GBK text: saving asks first.
    std::array<bool, GroupCount> lossy{};
    bool ask(const QString &question);
    void message(const QString &text);

    TSessionState &state;
    TWindowActions &w;
};

} // namespace trevant
