/*
 * Turns QtKeychain's asynchronous read, write and delete jobs into blocking calls. Each public
 * method builds a job for the service, sets its key and passes it to runJob, which runs a nested
 * event loop until the job's finished signal or the Patience timer. The job's error then becomes
 * the caller's answer: Read splits it into Found, NotFound and Unavailable, and Remove counts a
 * missing entry as success.
 */
#include "secrets/keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace trevant {

namespace {

// Runs the job to its end (or the deadline) and returns its error.
QKeychain::Error runJob(QKeychain::Job &job, QString *why)
{
    // The jobs live on the caller's stack, so a job must not delete itself once it has finished.
    job.setAutoDelete(false);
    // No secret ever goes to a plain file.
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(TKeyring::Patience);
    job.start();
    // The finished handler may already have run inside start(). The loop would then never be quit,
    // so it runs only while the job is pending.
    if (!finished)
        loop.exec();
    // Still unfinished means the deadline ended the loop. That is reported as OtherError, which
    // Read maps to Unavailable.
    if (!finished) {
        if (why)
            *why = QStringLiteral("桌面密钥环没有回应");
        return QKeychain::OtherError;
    }
    if (job.error() != QKeychain::NoError && why)
        *why = job.errorString();
    return job.error();
}

} // namespace

TKeyring::TResult TKeyring::Read(const QString &key, QString *secret, QString *why) const
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error e = runJob(job, why);
    if (e == QKeychain::NoError) {
        *secret = job.textData();
        return Found;
    }
    return e == QKeychain::EntryNotFound ? NotFound : Unavailable;
}

bool TKeyring::Write(const QString &key, const QString &secret, QString *why) const
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setTextData(secret);
    return runJob(job, why) == QKeychain::NoError;
}

bool TKeyring::Remove(const QString &key, QString *why) const
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(key);
    const QKeychain::Error e = runJob(job, why);
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
}

QString TKeyring::SiteKey(const QString &address, const QString &port, const QString &account)
{
    return QStringLiteral("login %1@%2:%3").arg(account, address, port);
}

QString TKeyring::ProxyKey(const QString &proxyWithoutPassword)
{
    return QStringLiteral("proxy %1").arg(proxyWithoutPassword);
}

} // namespace trevant
