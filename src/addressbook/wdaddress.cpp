/*
 * Shows the address book in a dialog: row i of the list always stands for entry i of the book, and
 * every add, delete and update changes both in step. Selecting a row copies that entry, decoded
 * from GBK, into the edit fields. Update and add encode the fields back into the book and save at
 * once. Connect either copies the fields into the session state and accepts the dialog, or, while
 * a session is open, starts a second process of this program with the site as arguments.
 */
#include "addressbook/wdaddress.h"

#include "addressbook/addressbook.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "terminal/gbk.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace trevant {

namespace {

// The add and delete buttons show a picture only: a plus and a cross.
QIcon signIcon(bool plus)
{
    // A transparent 16×16 pixmap with a 3-pixel round-capped pen. The plus crosses at the centre
    // (8, 8); the cross draws the diagonals from 4 to 12.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(plus ? QColor(0x2E, 0x8B, 0x3A) : QColor(0xC0, 0x30, 0x30), 3, Qt::SolidLine,
                  Qt::RoundCap));
    if (plus) {
        p.drawLine(8, 3, 8, 13);
        p.drawLine(3, 8, 13, 8);
    } else {
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
    }
    return QIcon(pm);
}

// The book holds GBK bytes while the edits hold QString text, so every copy between them goes
// through this pair.
QString fromGbk(const QByteArray &b)
{
    return gbk::decode(b);
}

QByteArray toGbk(const QLineEdit *e)
{
    return gbk::encode(e->text());
}

} // namespace

TwdAddress::TwdAddress(TAddressBook &book, TSessionState &state, TWindowActions &window,
                       QWidget *parent)
    : QDialog(parent, Qt::Tool), book(book), state(state), window(window)
{
    setWindowTitle(QStringLiteral("Address Book"));
    // Set before any widget is built, so a caller can replace it after construction but before
    // Connect is used.
    StartProgram = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };

    lbAddressBook = new QListWidget(this);
    lbAddressBook->setAccessibleName(QStringLiteral("Sites"));
    lbAddressBook->setMinimumWidth(160);
    // Rows of one height: the list lays out a large book in linear time.
    lbAddressBook->setUniformItemSizes(true);
    // Lets eventFilter see Enter pressed in the list before the list handles it.
    lbAddressBook->installEventFilter(this);

    auto edit = [this](const QString &name) {
        auto *e = new QLineEdit(this);
        e->setAccessibleName(name);
        return e;
    };
    edBBSName = edit(QStringLiteral("Name"));
    edBBSAddr = edit(QStringLiteral("Address"));
    edBBSPort = edit(QStringLiteral("Port"));
    edBBSWWW = edit(QStringLiteral("WWW"));
    edBBSImgUpload = edit(QStringLiteral("Image Upload"));
    edBBSProxy = edit(QStringLiteral("Proxy"));
    isSSH = new QCheckBox(QStringLiteral("Use SSH"), this);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name:"), edBBSName);
    fields->addRow(QStringLiteral("Address"), edBBSAddr);
    fields->addRow(QStringLiteral("Port:"), edBBSPort);
    fields->addRow(QStringLiteral("WWW:"), edBBSWWW);
    fields->addRow(QStringLiteral("Image Upload"), edBBSImgUpload);
    fields->addRow(QStringLiteral("Proxy:"), edBBSProxy);
    fields->addRow(QString(), isSSH);

    UpdateButton = new QPushButton(QStringLiteral("Update"), this);
    AddButton = new QToolButton(this);
    AddButton->setIcon(signIcon(true));
    AddButton->setToolTip(QStringLiteral("添加"));
    AddButton->setAccessibleName(QStringLiteral("添加"));
    DeleteButton = new QToolButton(this);
    DeleteButton->setIcon(signIcon(false));
    DeleteButton->setToolTip(QStringLiteral("删除"));
    DeleteButton->setAccessibleName(QStringLiteral("删除"));
    ConnectButton = new QPushButton(QStringLiteral("Connect"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter in a field edits; it connects only from the list.
    for (QPushButton *b : {UpdateButton, ConnectButton, CancelButton})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(UpdateButton);
    buttons->addWidget(AddButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    buttons->addWidget(ConnectButton);
    buttons->addWidget(CancelButton);

    auto *right = new QVBoxLayout;
    right->addLayout(fields);
    right->addStretch(1);
    right->addLayout(buttons);
    auto *top = new QHBoxLayout(this);
    top->addWidget(lbAddressBook);
    top->addLayout(right, 1);

    // Every change of the current row reloads the fields, whether it came from the user or from
    // code.
    connect(lbAddressBook, &QListWidget::currentRowChanged, this, [this] { lbAddressBookClick(); });
    connect(lbAddressBook, &QListWidget::itemDoubleClicked, this, [this] { ConnectClick(); });
    connect(isSSH, &QCheckBox::toggled, this, [this](bool on) { isSSHClick(on); });
    connect(UpdateButton, &QPushButton::clicked, this, [this] { UpdateClick(); });
    connect(AddButton, &QToolButton::clicked, this, [this] { AddClick(); });
    connect(DeleteButton, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(ConnectButton, &QPushButton::clicked, this, [this] { ConnectClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });

    // Must come last, because it fills widgets that were created above.
    FormShow();
}

// All names are decoded first and added in one call, which keeps a large book fast.
void TwdAddress::FormShow()
{
    QStringList names;
    names.reserve(book.Count());
    for (int i = 0; i < book.Count(); ++i)
        names << fromGbk(book.Name(i));
    lbAddressBook->addItems(names);
    if (lbAddressBook->count() > 0)
        lbAddressBook->setCurrentRow(0);
    // Also needed when the book is empty: no row is then selected, no currentRowChanged is
    // emitted, and only this call clears the fields.
    lbAddressBookClick();
    lbAddressBook->setFocus();
}

void TwdAddress::lbAddressBookClick()
{
    const int i = lbAddressBook->currentRow();
    if (i < 0 || i >= book.Count()) {
        // Nothing selected (the book is empty): no site's values stay
        // in the fields to be mistaken for one.
        if (book.Count() == 0) {
            for (QLineEdit *e : {edBBSName, edBBSAddr, edBBSPort, edBBSWWW, edBBSImgUpload, edBBSProxy})
                e->clear();
            const QSignalBlocker quiet(isSSH);
            isSSH->setChecked(false);
        }
        return;
    }
    const TSiteEntry e = book.Entry(i);
    edBBSName->setText(fromGbk(e.name));
    edBBSAddr->setText(fromGbk(e.domain));
    edBBSPort->setText(fromGbk(e.port));
    edBBSWWW->setText(fromGbk(e.www));
    edBBSImgUpload->setText(fromGbk(e.imageUpload));
    edBBSProxy->setText(fromGbk(e.proxy));
    isSSH->setChecked(e.useSSH);
}

// Only checking the box sets the port to 22; unchecking leaves whatever port is shown.
void TwdAddress::isSSHClick(bool checked)
{
    if (checked)
        edBBSPort->setText(QStringLiteral("22"));
}

void TwdAddress::UpdateClick()
{
    const int i = lbAddressBook->currentRow();
    if (i < 0 || i >= book.Count())
        return;
    // The entry is built from the fields in TSiteEntry's member order: name, domain, port, www,
    // imageUpload, proxy, useSSH.
    book.Update(i, {toGbk(edBBSName), toGbk(edBBSAddr), toGbk(edBBSPort), toGbk(edBBSWWW),
                    toGbk(edBBSImgUpload), toGbk(edBBSProxy), isSSH->isChecked()});
    // The row is renamed from the edit text directly, so the list matches the book without reading
    // it back.
    lbAddressBook->item(i)->setText(edBBSName->text());
    saveBook();
}

void TwdAddress::AddClick()
{
    // Only the address and name are required; an empty port or other field is stored as empty
    // text.
    if (edBBSAddr->text().isEmpty() || edBBSName->text().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"),
                        QStringLiteral("必须填写地址和名称!"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // The book appends at its end, just as addItem does below, so the new row and the new entry
    // share the same index.
    book.Add({toGbk(edBBSName), toGbk(edBBSAddr), toGbk(edBBSPort), toGbk(edBBSWWW),
              toGbk(edBBSImgUpload), toGbk(edBBSProxy), isSSH->isChecked()});
    lbAddressBook->addItem(edBBSName->text());
    // The new site is the one selected, as the fields show it: the next
    // Update changes it, not the site that was selected before.
    {
        // Blocked because the fields already show exactly what was added, so reloading them is not
        // needed.
        const QSignalBlocker quiet(lbAddressBook);
        lbAddressBook->setCurrentRow(lbAddressBook->count() - 1);
    }
    saveBook();
}

void TwdAddress::DeleteClick()
{
    const int i = lbAddressBook->currentRow();
    if (i < 0 || i >= book.Count())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"),
                    QStringLiteral("确定要删除选中项吗？"), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    if (box.exec() != QMessageBox::Ok)
        return;
    // Removing from the book first keeps the index valid for both the book and the list.
    book.Remove(i);
    {
        const QSignalBlocker quiet(lbAddressBook);
        delete lbAddressBook->takeItem(i);
        // The site that took the deleted one's place (or the one before,
        // at the end) is selected and shown; an empty book empties the
        // fields.
        lbAddressBook->setCurrentRow(std::min(i, lbAddressBook->count() - 1));
    }
    // Called by hand because the row change above was made with signals blocked.
    lbAddressBookClick();
    saveBook();
}

void TwdAddress::saveBook()
{
    QString why;
    if (book.Save(&why))
        return;
    // The change stays in the book; the next change or the program's end
    // tries again.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Trevant"),
                    QStringLiteral("无法保存地址簿 %1：%2\n\n修改仍保留在程序中，下次修改或退出时将再次保存。")
                        .arg(book.SaveFileName(), why),
                    QMessageBox::Ok, this);
    box.exec();
}

// The fields are read as they stand now, including edits that were never stored with Update.
void TwdAddress::ConnectClick()
{
    if (IsOnline()) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Trevant"),
                        QStringLiteral("是否在新窗口中打开？"), QMessageBox::Ok | QMessageBox::Cancel,
                        this);
        // Whether or not the user agrees, the dialog then closes with Tag 0, and this window's
        // session is left alone.
        if (ask.exec() == QMessageBox::Ok) {
            // The second window is this same program, started again with the site as its
            // command-line switches.
            const QString program = QCoreApplication::applicationFilePath();
            if (!StartProgram(program,
                              SecondInstanceArguments(edBBSAddr->text(), edBBSPort->text(),
                                                      isSSH->isChecked(), edBBSProxy->text()))) {
                QMessageBox failed(QMessageBox::Warning, QStringLiteral("Trevant"),
                                   QStringLiteral("无法启动新窗口：") + program, QMessageBox::Ok,
                                   this);
                failed.exec();
            }
        }
        Tag = 0;
        reject();
        return;
    }
    state.SiteAddr = edBBSAddr->text();
    state.SitePort = edBBSPort->text();
    state.SiteUseSSH = isSSH->isChecked();
    state.SiteProxy = edBBSProxy->text();
    state.SiteWWW = edBBSWWW->text();
    state.SiteImgUpload = edBBSImgUpload->text();
    // The WWW and image-upload actions are enabled only when the site has that field filled.
    window.EnableSiteServices(!state.SiteWWW.isEmpty(), !state.SiteImgUpload.isEmpty());
    Tag = 1;
    accept();
}

void TwdAddress::CancelClick()
{
    Tag = 0;
    reject();
}

bool TwdAddress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lbAddressBook && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter connects only when an address is shown. Otherwise, or for any other key, the event
        // goes on to the list as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !edBBSAddr->text().isEmpty()) {
            ConnectClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace trevant
