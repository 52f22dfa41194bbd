// Session: logging in, as the family asks for it, line by line: the
// account, then its password (shown as stars), then the screens an account
// sees before the main menu, each waiting for a key. guest needs no
// password and goes straight to the main menu.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <QDateTime>

namespace trevant::demobbs {

namespace {

// The family's "press a key" line, on the bottom row.
QByteArray pressAnyKey(int row)
{
    // The prompt starts at column 30 of the given row, and only the word Enter blinks (SGR 5). The
    // attributes are reset at the end, so nothing drawn after it inherits the colours.
    return moveTo(row, 30) + "\x1b[1;33m" + "请按 ◆"_gbk + "\x1b[5;36mEnter\x1b[m\x1b[1;33m"
        + "◆ 继续"_gbk + "\x1b[m";
}

} // namespace

QByteArray Session::accountPrompt() const
{
    return "\x1b[1;33m" + "请输入帐号"_gbk + "\x1b[m" + "(试用请输入'"_gbk + "\x1b[1;36mguest\x1b[m"
        + "', 注册请输入'"_gbk + "\x1b[1;31mnew\x1b[m'): ";
}

QByteArray Session::passwordPrompt() const
{
    return "\x1b[1;37m" + "请输入密码: "_gbk + "\x1b[m";
}

// A fresh LineInput drops whatever was typed before. This runs at the start of a login, after an
// empty line and after each refusal, so the account line always starts blank.
void Session::askAccount()
{
    screen = Screen::Login;
    input = LineInput{};
    input.max = UserIdLength;
    send(Eol + accountPrompt());
}

void Session::keyLogin(const KeyEvent &key)
{
    bool done = false;
    // apply() returns the bytes to echo and sets done only when the line is finished, so every key
    // before Enter just echoes and returns.
    send(input.apply(key, done));
    if (!done)
        return;
    const QByteArray id = input.text.trimmed();
    // The name is trimmed and compared without case, so " GUEST " logs in as guest. This path
    // skips the password, the notice pages and the recorded visit.
    if (id.compare("guest", Qt::CaseInsensitive) == 0) {
        user = "guest";
        nick = "游客"_gbk;
        enterStation();
        return;
    }
    // An empty line asks again without calling refuseLogin, so it does not count as a failed try.
    if (id.isEmpty()) {
        askAccount();
        return;
    }
    if (id.compare("new", Qt::CaseInsensitive) == 0) {
        // Asking to register goes through refuseLogin, so it counts toward MaxLoginTries like a
        // wrong password.
        refuseLogin("本站是演示站，不开放注册。"_gbk);
        return;
    }
    // Every other name is asked for a password, an account or not: the
    // answer does not tell which names exist.
    loginName = id;
    screen = Screen::Password;
    input = LineInput{};
    input.max = PasswordLength;
    input.secret = true;
    send(Eol + passwordPrompt());
}

void Session::keyPassword(const KeyEvent &key)
{
    bool done = false;
    send(input.apply(key, done));
    if (!done)
        return;
    const Account *account = server->content().account(loginName);
    // An unknown name and a wrong password get the same message, which keeps the refusal from
    // telling them apart.
    if (!account || !ContentStore::passwordMatches(*account, input.text)) {
        refuseLogin("密码输入错误..."_gbk);
        return;
    }
    // The typed password is dropped from the input once it has been checked.
    input = LineInput{};
    user = account->name;
    nick = account->nick;
    // recordVisit hands back the earlier visit shown on the second notice page. noticePage is
    // reset so the notices start on the welcome page.
    lastVisit = server->recordVisit(user, peerAddress());
    noticePage = 0;
    enter(Screen::LoginNotice);
}

void Session::refuseLogin(const QByteArray &why)
{
    loginName.clear();
    // The counter rises before the check. With MaxLoginTries at 3, the third refusal closes the
    // connection instead of asking again.
    if (++loginTries >= MaxLoginTries) {
        close("错误太多次了，再见！"_gbk + Eol);
        return;
    }
    // The reason is kept in status so that a later redraw of loginScreen still shows it.
    status = why;
    send(Eol + "\x1b[1;31m" + why + "\x1b[m" + Eol);
    askAccount();
}

void Session::keyLoginNotice(const KeyEvent &)
{
    // Each key turns one page of the notice. invalidate() redraws the screen, and after the last
    // page the session enters the main menu.
    if (++noticePage < LoginNoticePages)
        invalidate();
    else
        enterStation();
}

void Session::enterStation()
{
    status.clear();
    input = LineInput{};
    // The starting board is the first board, but a board named Test wins if there is one. With no
    // boards at all, board keeps its earlier value.
    const QList<Board> &boards = server->content().boards();
    if (!boards.isEmpty())
        board = boards.first().name;
    for (const Board &b : boards)
        if (b.name == "Test")
            board = b.name;
    openMainMenu();
}

QByteArray Session::loginScreen() const
{
    // When server is null, both counts show 0.
    const int online = server ? server->onlineCount() : 0;
    const int most = server ? server->config().maxConnections : 0;
    QByteArray s = "\x1b[m" + Cls;
    s += "\x1b[1;35m" + "欢迎光临"_gbk + "\x1b[1;40;33m" + "【 "_gbk + ContentStore::stationName()
        + " 】"_gbk + "\x1b[m [\x1b[1;33;41m " + "在您自己的电脑上运行的演示站"_gbk + " \x1b[m]" + Eol;
    s += "\x1b[1;32m" + "目前上站人数: ["_gbk + "\x1b[36m" + QByteArray::number(online) + "\x1b[32m/"
        + "\x1b[36m" + QByteArray::number(most) + "\x1b[32m]\x1b[m" + Eol;
    s += "\x1b[1;32m" + "guest 不需要密码；其他帐号在内容目录的 accounts.txt 里。"_gbk + "\x1b[m" + Eol;
    if (!status.isEmpty())
        s += "\x1b[1;31m" + status + "\x1b[m" + Eol;
    // While the password is typed, a redraw repeats the account line and shows one star per typed
    // byte, so the password itself is never sent back.
    if (screen == Screen::Password)
        return s + accountPrompt() + loginName + Eol + passwordPrompt()
            + QByteArray(input.text.size(), '*');
    return s + accountPrompt() + input.text;
}

QByteArray Session::loginNoticeScreen() const
{
    const int bottom = height() - 1;
    QByteArray s = "\x1b[m" + Cls;
    if (noticePage == 0) {
        // The station's welcome page.
        s += moveTo(3, 10) + "\x1b[1;33m" + "★ 欢迎光临 "_gbk + ContentStore::stationName()
            + " ★"_gbk + "\x1b[m";
        s += moveTo(6, 10) + "\x1b[36m" + "您好，"_gbk + nick + " (" + user + ")" + "。"_gbk + "\x1b[m";
        s += moveTo(8, 10) + "\x1b[36m" + "目前上站人数: "_gbk
            + QByteArray::number(server ? server->onlineCount() : 0) + "\x1b[m";
        return s + pressAnyKey(bottom);
    }
    // Where the account came from last time, as the family tells it.
    const QByteArray when = lastVisit.count
        ? ContentStore::stationLine(lastVisit.when)
        : ContentStore::stationLine(QDateTime::currentDateTime());
    // lastVisit.count counts the earlier visits, so a count of 4 reads as the fifth visit.
    s += moveTo(bottom - 2) + "\x1b[1;36m" + "☆ 这是您第 "_gbk + "\x1b[33m"
        + QByteArray::number(lastVisit.count + 1) + "\x1b[36m" + " 次拜访本站"_gbk;
    if (lastVisit.count)
        s += "，上次您是从 "_gbk + "\x1b[33m" + lastVisit.from + "\x1b[36m" + " 连往本站。"_gbk;
    else
        s += "。"_gbk;
    s += moveTo(bottom - 1) + "☆ "_gbk + (lastVisit.count ? "上次"_gbk : "本次"_gbk)
        + "连线时间为 "_gbk + "\x1b[33m" + when + "\x1b[m";
    return s + pressAnyKey(bottom);
}

} // namespace trevant::demobbs
