/*
 * Builds the two settings tabs. Each SettingsGroups entry gets a group box with load and save
 * buttons, a hidden notice label and a plain-text box for its file. For each tag, shown says
 * whether the box holds the file's text and may be saved, and lossy says whether the file had
 * bytes that are not GBK text. load sets both flags, and updateSave enables the save button from
 * shown and the document's modified flag. FormCreate loads the working structures and then every
 * box; btReloadAllClick reloads only the structures. The optional callbacks AfterReload and
 * EnableReloadAll are checked before each call.
 */
#include "settings/settingspages.h"

#include "widgets/toolbutton.h"
#include "settings/settingsfiles.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <QAction>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace trevant {

TSettingsPages::TSettingsPages(TSessionState &state, TWindowActions &window, QObject *parent)
    : QObject(parent), state(state), w(window)
{
    SettingITab = new QWidget;
    SettingIITab = new QWidget;
    // The layouts are indexed by g.Page, whose values 0 and 1 are the two tabs.
    QVBoxLayout *layouts[2] = {new QVBoxLayout(SettingITab), new QVBoxLayout(SettingIITab)};
    for (QVBoxLayout *l : layouts)
        l->setContentsMargins(4, 4, 4, 4);
    for (const TSettingsGroup &g : SettingsGroups()) {
        QWidget *page = g.Page == spSettingI ? SettingITab : SettingIITab;
        auto *group = new QGroupBox(QString::fromUtf8(g.Caption), page);
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(0);
        auto *bar = new QToolBar(group);
        const QString file = QString::fromUtf8(g.File);
        // The button, notice, group and box arrays are indexed by g.Tag.
        btLoad[g.Tag] = AddToolButton(bar, QStringLiteral("更新"), file);
        btLoad[g.Tag]->setAccessibleName(QStringLiteral("更新 %1").arg(file));
        btSave[g.Tag] = AddToolButton(bar, QStringLiteral("保存"), file);
        btSave[g.Tag]->setAccessibleName(QStringLiteral("保存 %1").arg(file));
        // Save starts disabled; updateSave enables it once the box's document is modified.
        btSave[g.Tag]->setEnabled(false);
        column->addWidget(bar);
        auto *notice = new QLabel(group);
        notice->setWordWrap(true);
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notice->hide();
        column->addWidget(notice);
        Notices[g.Tag] = notice;
        auto *memo = new QPlainTextEdit(group);
        memo->setObjectName(QString::fromLatin1(g.Memo));
        memo->setAccessibleName(group->title());
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Tab types a tab character in the box instead of moving the focus.
        memo->setTabChangesFocus(false);
        column->addWidget(memo, 1);
        layouts[g.Page]->addWidget(group, 1);
        Groups[g.Tag] = group;
        SettingMemos[g.Tag] = memo;
        const int tag = g.Tag;
        connect(btLoad[tag], &QToolButton::clicked, this, [this, tag] { btLoad4Click(tag); });
        connect(btSave[tag], &QToolButton::clicked, this, [this, tag] { btSave4Click(tag); });
        // From the keyboard, in the group being edited: Ctrl+S saves, F5
        // reads the file again (each as its button, when that is enabled).
        const struct {
            QKeySequence key;
            QToolButton *button;
        } keys[] = {{QKeySequence::Save, btSave[tag]}, {QKeySequence(Qt::Key_F5), btLoad[tag]}};
        for (const auto &k : keys) {
            auto *shortcut = new QAction(group);
            shortcut->setShortcut(k.key);
            // Limited to the group with the focus, so Ctrl+S saves only the group being edited; a
            // disabled button does nothing when clicked.
            shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            group->addAction(shortcut);
            connect(shortcut, &QAction::triggered, k.button, &QToolButton::click);
            k.button->setAccessibleDescription(k.key.toString(QKeySequence::NativeText));
        }
        // Any text change enables "reload all", including the setPlainText calls in load.
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { changed(); });
        connect(memo, &QPlainTextEdit::modificationChanged, this, [this, tag] { updateSave(tag); });
        shown[tag] = true; // an empty box until the file is loaded
    }
}

QString TSettingsPages::FileName(int tag) const
{
    // The relative path of the tag's group under the data folder, such as "css/style.css".
    return state.AppPath + QString::fromUtf8(SettingsGroups()[size_t(tag)].File);
}

void TSettingsPages::FormCreate()
{
    const QStringList problems = LoadSettingsLists(state);
    if (!problems.isEmpty())
        w.SetStatusText(1, problems.join(QStringLiteral("；")));
    // Runs after the structures have been replaced and before the boxes are filled.
    if (AfterReload)
        AfterReload();
    LoadBoxes();
}

void TSettingsPages::LoadBoxes()
{
    for (int tag = 0; tag < GroupCount; ++tag)
        load(tag, true);
    // Undoes the enabling caused by the loads' own text changes, so only later edits enable reload
    // all.
    if (EnableReloadAll)
        EnableReloadAll(false);
}

void TSettingsPages::changed()
{
    if (EnableReloadAll)
        EnableReloadAll(true);
}

void TSettingsPages::updateSave(int tag)
{
    // A box that could not show its file never enables save, however it is edited.
    btSave[tag]->setEnabled(shown[tag] && SettingMemos[tag]->document()->isModified());
}

void TSettingsPages::setNotice(int tag, const QString &text)
{
    Notices[tag]->setText(text);
    Notices[tag]->setVisible(!text.isEmpty());
    // The notice is also given to assistive tools through the box.
    SettingMemos[tag]->setAccessibleDescription(text);
}

void TSettingsPages::btLoad4Click(int tag)
{
    if (tag < 0 || tag >= GroupCount)
        return;
    // Asked whenever the box holds text, changed or not.
    if (!SettingMemos[tag]->document()->isEmpty() &&
        !ask(QStringLiteral("放弃当前修改嘛？")))
        return;
    load(tag, false);
}

void TSettingsPages::load(int tag, bool quietly)
{
    const QString file = FileName(tag);
    const TTextFileRead r = ReadTextFile(file);
    // A missing file changes neither the box nor its flags.
    if (!r.Exists)
        return; // the box keeps its text
    QPlainTextEdit *memo = SettingMemos[tag];
    if (!r.Ok) {
        const QString text = QStringLiteral("无法读取 %1：%2").arg(file, r.Error);
        // Quiet loads report to the status bar instead of a message box.
        if (quietly)
            w.SetStatusText(1, text);
        else
            message(text);
        // The box cannot show the file, so nothing typed into it may
        // replace the file: it stays empty and read-only, and says why.
        shown[tag] = false;
        lossy[tag] = false;
        memo->clear();
        memo->setReadOnly(true);
        setNotice(tag, QStringLiteral("未显示：%1。请用其他程序修改这个文件。").arg(r.Error));
        updateSave(tag);
        return;
    }
    shown[tag] = true;
    lossy[tag] = !IsGbkText(r.Bytes);
    memo->setReadOnly(false);
    memo->setPlainText(TextFromFileBytes(r.Bytes));
    // Marks the loaded text as unchanged, so the save button stays off until the user edits.
    memo->document()->setModified(false);
    setNotice(tag, lossy[tag] ? QStringLiteral("文件中有不是GBK文字的字节，这里无法原样显示；"
                                               "保存时它们将被替换。")
                              : QString());
    updateSave(tag);
}

void TSettingsPages::btSave4Click(int tag)
{
    if (tag < 0 || tag >= GroupCount)
        return;
    // A box that failed to show its file is never written back.
    if (!shown[tag])
        return;
    const QString file = FileName(tag);
    const QString text = SettingMemos[tag]->toPlainText();
    // The non-GBK-bytes question comes first, then the one about characters without a GBK code;
    // cancelling either saves nothing.
    if (lossy[tag] &&
        !ask(QStringLiteral("%1 中有不是GBK文字的字节，这里无法原样显示，保存后它们将被替换。\n仍然保存吗？")
                 .arg(file)))
        return;
    if (!FitsGbk(text) &&
        !ask(QStringLiteral("%1 中有GBK无法表示的字符，保存后它们将变成“?”。\n仍然保存吗？").arg(file)))
        return;
    QString why;
    switch (SaveExistingFile(file, TextFileBytes(text), &why)) {
    case TSaveOutcome::Saved:
        // The box now holds what the file holds.
        lossy[tag] = false;
        setNotice(tag, QString());
        SettingMemos[tag]->document()->setModified(false);
        w.SetStatusText(1, QStringLiteral("已保存 %1").arg(file));
        break;
    case TSaveOutcome::Missing:
        // Only files that are there are written; a missing one stays missing.
        SettingMemos[tag]->document()->setModified(false);
        w.SetStatusText(1, QStringLiteral("%1 不存在，未保存").arg(file));
        break;
    case TSaveOutcome::Failed:
        // The box keeps its text and its save button: nothing was saved.
        message(QStringLiteral("无法保存 %1：%2\n原来的文件保持不变。").arg(file, why));
        break;
    }
}

void TSettingsPages::btReloadAllClick()
{
    // Only the working structures are reread; the boxes keep their text and any edits.
    const QStringList problems = LoadSettingsLists(state);
    if (AfterReload)
        AfterReload();
    if (EnableReloadAll)
        EnableReloadAll(false);
    w.SetStatusText(1, problems.isEmpty() ? QStringLiteral("已重新载入所有设置")
                                          : problems.join(QStringLiteral("；")));
}

bool TSettingsPages::ask(const QString &question)
{
    // True only for Ok; Cancel or closing the box gives false.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"), question,
                    QMessageBox::Ok | QMessageBox::Cancel, w.DialogParent());
    return box.exec() == QMessageBox::Ok;
}

void TSettingsPages::message(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"), text, QMessageBox::Ok,
                    w.DialogParent());
    box.exec();
}

} // namespace trevant
