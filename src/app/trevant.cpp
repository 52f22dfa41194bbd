#include "app/trevant.h"

#include "app/apppath.h"
#include "terminal/emulvt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace trevant {

namespace {

// Status bar panel widths: connection status, browser progress, BBS state.
constexpr int PanelWidths[3] = {100, 150, 50};

} // namespace

TTrevant::TTrevant(const QStringList &args, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Trevant"));
    resize(745, 562);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(745 / 2, 562 / 2));
    }
    BuildPages();
    BuildStatusBar();
    FormCreate(args);
}

TTrevant::~TTrevant()
{
    FormDestroy();
}

void TTrevant::BuildPages()
{
    PageSet = new QTabWidget(this);
    PageSet->setTabPosition(QTabWidget::West);
    PageSet->setDocumentMode(false);

    AnsiTab = new QWidget;
    auto *ansiLayout = new QVBoxLayout(AnsiTab);
    ansiLayout->setContentsMargins(0, 0, 0, 0);
    ansiLayout->setSpacing(0);
    // The terminal page's tool bar ("Telnet工具条") goes above the terminal.
    Terminal = new TEmulVT(AnsiTab);
    ansiLayout->addWidget(Terminal, 1);
    SetupTerminal();

    TextTab = new QWidget;
    HTMLTab = new QWidget;
    EditTab = new QWidget;
    SettingITab = new QWidget;
    SettingIITab = new QWidget;

    PageSet->addTab(AnsiTab, QStringLiteral("ASCII Text"));
    PageSet->addTab(TextTab, QStringLiteral("Pure Text"));
    PageSet->addTab(HTMLTab, QStringLiteral("HTML"));
    PageSet->addTab(EditTab, QStringLiteral("Editor"));
    PageSet->addTab(SettingITab, QStringLiteral("Settings-I"));
    PageSet->addTab(SettingIITab, QStringLiteral("Settings-II"));
    setCentralWidget(PageSet);
}

void TTrevant::SetupTerminal()
{
    TEmulVT *t = Terminal;
    t->SetRows(25);
    t->SetCols(80);
    t->SetBackRows(0);
    QFont font = t->GetFont();
    font.setPixelSize(16);
    t->SetFont(font);
    // Stored after the font, these replace its measurements: 8 x 16 cells.
    t->SetLineHeight(12);
    t->SetCharWidth(8);
    t->SetBackColor(Qt::black);
    t->SetXlat(true);
    t->AutoRepaint = false;
    t->SetAutoLF(false);
    t->SetAutoCR(false);
    t->LocalEcho = false;
    t->MonoChrome = false;
    t->SetLog(false);
    t->FKeys = 1;
    t->NoScrollBar = true;
    t->ParseURL = true;
    t->SetCaretType(ctBeam);
    t->GraphicDraw = true;
    t->SetSelectMode(smBlock);
}

void TTrevant::BuildStatusBar()
{
    QStatusBar *bar = statusBar();
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setMinimumWidth(PanelWidths[i]);
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        // The last panel takes the rest of the bar, as state texts vary.
        bar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
}

void TTrevant::SetStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        StatusPanels[panel]->setText(text);
}

QString TTrevant::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? StatusPanels[panel]->text() : QString();
}

void TTrevant::ShowBBSState(int8_t state)
{
    if (state >= 0 && state < StateCount)
        SetStatusText(2, StateNames()[size_t(state)]);
}

bool TTrevant::TerminalConnected() const
{
    return false;
}

void TTrevant::FormCreate(const QStringList &args)
{
    // The pointer shapes of the mouse navigation are loaded with it.
    Terminal->Clear();
    AppPath = ResolveAppPath();
    // The key map of the data folder; the connect command reloads it.
    Terminal->LoadFuncKey(AppPath + QStringLiteral("xterm.kbd"));
    // Hook: the address book is loaded here.
    // Hook: the settings lists, replace rules, keywords and settings memos
    // are created and loaded here.
    // Hook: the selected emoticon library is loaded here.
    TCommandLine cl;
    ReadCommandLine(args, cl);
    SiteAddr = cl.SiteAddr;
    SitePort = cl.SitePort;
    AutoConnect = cl.AutoConnect;
}

void TTrevant::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        ApplyStoredSettings();
        FormShow();
    }
    QMainWindow::showEvent(event);
}

void TTrevant::FormShow()
{
    // Hook: the terminal takes the background colour of the colour box.
    PageSet->setCurrentWidget(AnsiTab);
    Terminal->setFocus();
    // Hook: with AutoConnect set and no session, the connect command runs.
    // Hook: the page button of the terminal page is put down.
}

bool TTrevant::FormCloseQuery()
{
    if (!TerminalConnected())
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trevant"),
                    QStringLiteral("您还在线上，强制退出吗？"), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    return box.exec() == QMessageBox::Ok;
}

void TTrevant::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    StoreSettings();
    event->accept();
}

void TTrevant::FormDestroy()
{
    // Hook: the address book is written back to Address.xml here.
    // Hook: the emoticon images are removed here.
    // The owned lists and documents are freed with the window.
}

void TTrevant::ApplyStoredSettings()
{
    FormStorage1.Load();
    if (!FormStorage1.Geometry.isEmpty())
        restoreGeometry(FormStorage1.Geometry);
    if (FormStorage1.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TTrevant::StoreSettings()
{
    FormStorage1.Maximized = isMaximized();
    FormStorage1.Geometry = saveGeometry();
    FormStorage1.Save();
}

} // namespace trevant
