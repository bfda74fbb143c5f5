#include "services/update/install_update.h"

#include "core/network/address_rule.h"
#include "core/network/answer_limit.h"
#include "core/network/reply_owner.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <QRegularExpression>
#endif

namespace quenla {

namespace {

const Logger kUpdateInstallLog(QStringLiteral("Obnovlenie"));

class SystemLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
#ifdef Q_OS_WIN
        // cmd.exe reads its own command line: the empty title stays two bare quotes, and a text
        // with a blank or a shell character is quoted (a Windows path holds no quote).
        QStringList line;
        for (const QString& argument : arguments) {
            const bool plain = argument == QStringLiteral("\"\"") ||
                               !argument.contains(QRegularExpression(QStringLiteral("[\\s&|<>^(),;=]")));
            line << (plain ? argument : u'"' + argument + u'"');
        }
        process.setNativeArguments(line.join(u' '));
#else
        process.setArguments(arguments);
#endif
        return process.startDetached();
    }
};

class AppExiter final : public Exiter {
public:
    void exit(int code) override { QCoreApplication::exit(code); }
};

QString nativePath(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

// Writes "ok" to the probe in the folder and deletes it; any failure means no right to write.
void probeWrite(const QString& folder) {
    QFile probe(QDir(folder).filePath(QStringLiteral(".quenla-proverka-zapisi")));
    const bool written = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("ok", 2) == 2 && probe.flush();
    probe.close();
    if (!written || !probe.remove()) {
        kUpdateInstallLog.warning(QStringLiteral("program folder not writable: %1").arg(probe.errorString()));
        throw NoFolderWriteAccess();
    }
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
QString fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&file)) return {};
    return QString::fromLatin1(digest.result().toHex());
}

// Nothing is unpacked or started before the archive's digest matched the manifest's; a
// mismatch deletes the archive.
void checkDigest(const AvailableUpdate& offer, const QString& archive, const QString& got) {
    if (offer.sha256 && *offer.sha256 == got) return;
    QFile::remove(archive);
    kUpdateInstallLog.warning(QStringLiteral("archive of build %1 refused: digest %2, expected %3")
                     .arg(offer.buildNumber)
                     .arg(got, offer.sha256.value_or(QStringLiteral("none"))));
    throw BrokenUpdate();
}

}  // namespace

std::shared_ptr<ProcessLauncher> makeSystemLauncher() { return std::make_shared<SystemLauncher>(); }
std::shared_ptr<Exiter> makeAppExiter() { return std::make_shared<AppExiter>(); }

Installer Installer::ofThisProcess(QUrl baseUrl) {
    Installer installer;
    installer.baseUrl = std::move(baseUrl);
    installer.exePath = QCoreApplication::applicationFilePath();
    installer.processId = QCoreApplication::applicationPid();
    installer.tempFolder = QDir::tempPath();
    installer.launcher = makeSystemLauncher();
    installer.exiter = makeAppExiter();
    return installer;
}

QUrl archiveUrl(const QUrl& baseUrl, int buildNumber) {
    QUrl url = baseUrl;
    QString path = url.path();
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + QStringLiteral("windows/quenla-pos-windows.zip"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("nomer"), QString::number(buildNumber));
    url.setQuery(query);
    return url;
}

QCoro::Task<QString> downloadFile(QUrl url, QString target, ProgressReport onProgress, int stallMs, qint64 maxBytes) {
    if (!isAllowedServerAddress(url))
        throw NetworkException(QStringLiteral("Refused update address %1").arg(url.toDisplayString(QUrl::RemoveQuery)));
    // Shared with the reply's handlers, which may run after this frame has ended: an abort
    // resumes the frame before Qt tells its network thread.
    struct Download {
        QFile file;
        QCryptographicHash digest{QCryptographicHash::Sha256};
        std::unique_ptr<AppTimer> stall;
        qint64 received = 0;
        bool stalled = false;
        bool writeFailed = false;
        bool tooLarge = false;
    };
    const auto d = std::make_shared<Download>();
    d->file.setFileName(target);
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(target, d->file.errorString()).toStdString());

    // Deleted later: this coroutine may end inside a signal of the reply, the manager's child.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network(
        new QNetworkAccessManager, [](QNetworkAccessManager* manager) { manager->deleteLater(); });
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = network->get(request);
    QNetworkReply* const r = reply.get();

    d->stall = appClock().createTimer();
    d->stall->setSingleShot(true);
    // Queued: the abort resumes this coroutine, which must not happen inside the timer's signal.
    QObject::connect(
        d->stall.get(), &AppTimer::timeout, r,
        [d, r] {
            d->stalled = true;
            r->abort();
        },
        Qt::QueuedConnection);
    // A declared length above the bound is refused before its body.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [d, r, maxBytes] {
        if (!declaresAboveAnswerLimit(*r, maxBytes)) return;
        d->tooLarge = true;
        r->abort();
    });
    // Each piece goes to the file and the digest as it comes, up to the bound.
    QObject::connect(r, &QNetworkReply::readyRead, r, [d, r, maxBytes, stallMs] {
        const QByteArray piece = r->readAll();
        d->received += piece.size();
        if (aboveAnswerLimit(d->received, maxBytes)) {
            d->tooLarge = true;
            r->abort();
            return;
        }
        d->digest.addData(piece);
        if (d->file.write(piece) != piece.size()) {
            d->writeFailed = true;
            r->abort();
            return;
        }
        d->stall->start(stallMs);
    });
    // Only a declared length counts: Qt reports the received size as the total at the end of an
    // answer without one.
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [onProgress, r](qint64 received, qint64 total) {
        if (total > 0 && onProgress && r->header(QNetworkRequest::ContentLengthHeader).isValid())
            onProgress(static_cast<double>(received) / static_cast<double>(total));
    });
    d->stall->start(stallMs);
    if (!reply->isFinished()) co_await reply.get();
    d->stall->stop();
    if (!reply) throw NetworkException(QStringLiteral("Update download cancelled"));
    // Not disconnected: Qt may still have to tell its network thread of an abort.
    const ReplyOwner owner(reply.get());
    if (!d->tooLarge && !d->stalled && !d->writeFailed) {
        const QByteArray rest = reply->readAll();
        d->received += rest.size();
        if (aboveAnswerLimit(d->received, maxBytes)) d->tooLarge = true;
        d->digest.addData(rest);
        if (!d->tooLarge && d->file.write(rest) != rest.size()) d->writeFailed = true;
    }
    if (!d->file.flush()) d->writeFailed = true;
    d->file.close();

    if (d->tooLarge) throw ServerException(QStringLiteral("The archive is larger than %1 bytes").arg(maxBytes));
    if (d->stalled) throw TimeoutException(QStringLiteral("No update data for %1 ms").arg(stallMs));
    if (d->writeFailed) throw std::runtime_error(QStringLiteral("cannot write %1").arg(target).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() < 200 || status.toInt() > 299)
        throw ServerException(QStringLiteral("Update download failed: %1").arg(reply->errorString()),
                              status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
    co_return QString::fromLatin1(d->digest.result().toHex());
}

QCoro::Task<QString> downloadUpdate(Installer installer, AvailableUpdate offer, ProgressReport onProgress) {
    const QFileInfo exe(installer.exePath);
    probeWrite(exe.absolutePath());

    const QString downloads = installer.tempFolder + QStringLiteral("/obnovlenie");
    QDir(downloads).removeRecursively();
    if (!QDir().mkpath(downloads)) throw std::runtime_error(QStringLiteral("cannot make %1").arg(downloads).toStdString());
    const QString archive = nativePath(downloads + QStringLiteral("/quenla-pos-%1.zip").arg(offer.buildNumber));

    QString got;
    std::exception_ptr failed;
    try {
        got = co_await downloadFile(archiveUrl(installer.baseUrl, offer.buildNumber), archive, onProgress, installer.stallMs,
                                    installer.maxArchiveBytes);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // No part of an archive stays behind.
        QFile::remove(archive);
        std::rethrow_exception(failed);
    }
    checkDigest(offer, archive, got);
    kUpdateInstallLog.info(QStringLiteral("build %1 downloaded; it waits for the install").arg(offer.buildNumber));
    co_return archive;
}

void startReplacement(const Installer& installer, const AvailableUpdate& offer, const QString& archive) {
    const QFileInfo exe(installer.exePath);
    const QString programFolder = exe.absolutePath();
    probeWrite(programFolder);
    // The archive waited in the temporary folder: it is checked again before anything starts.
    checkDigest(offer, archive, fileDigest(archive));

    const QString script = nativePath(installer.tempFolder + QStringLiteral("/quenla-zamena.ps1"));
    const QString text = replacementScript(archive, nativePath(exe.absoluteFilePath()), nativePath(programFolder),
                                      installer.processId,
                                      nativePath(installer.tempFolder + QStringLiteral("/quenla-prezhnyaya")),
                                      nativePath(installer.tempFolder + QStringLiteral("/quenla-obnovlenie.log")));
    writeFile(script, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    if (!installer.launcher || !installer.launcher->startDetached(QStringLiteral("cmd.exe"), scriptStartArguments(script)))
        throw std::runtime_error("cannot start cmd.exe");
    kUpdateInstallLog.info(QStringLiteral("build %1: replacement started; the program ends").arg(offer.buildNumber));
    if (installer.exiter) installer.exiter->exit(0);
}

}  // namespace quenla
