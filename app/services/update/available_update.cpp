/*
 * Reads the update manifest into an offer and writes the PowerShell script that swaps the
 * program's files. The two parseUpdateManifest overloads call each other: bytes are decoded and
 * passed on as a value, while a value that is itself text goes back as bytes. An offer comes out
 * only for a build above the running one. The script's paths are embedded through psLiteral, and
 * scriptStartArguments builds the command that runs the saved script.
 */
#include "services/update/available_update.h"

#include "core/utils/outside_text.h"

#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include <limits>

namespace quenla {

namespace {

// The text of a manifest value: a text as every outside text is kept (core/utils/outside_text.h),
// a number as JSON writes it; else nothing.
std::optional<QString> manifestText(const QJsonValue& value) {
    if (value.isString()) return outsideText(value.toString());
    // The shortest form drops an empty fraction: the JSON number 13.0 becomes "13" and can pass as
    // a build number, though the text "13.0" cannot.
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

// A decimal integer written alone ("13", "-2"); "13.0", " 13" and "1e3" are none.
std::optional<int> wholeBuild(const std::optional<QString>& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    // The pattern comes first because toLongLong would put up with blanks around the digits.
    if (!text || !digits.match(*text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    // Reading 64 bits first lets the range be tested before the cast: 3000000000 converts but
    // exceeds int, so it is refused, not wrapped. Longer numbers already fail through ok.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

size_t qHash(const AvailableUpdate& offer, size_t seed) noexcept {
    // These are the fields the defaulted operator== compares, so equal offers hash alike. The
    // has_value() flag separates a missing digest from an empty one, which value_or makes the same
    // text.
    return qHashMulti(seed, offer.version, offer.buildNumber, offer.sha256.value_or(QString()), offer.sha256.has_value());
}

std::optional<AvailableUpdate> parseUpdateManifest(const QByteArray& body, const QString& ownBuild) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Only an object goes on, which also ends the mutual calls: a text body is decoded once, and
    // if that yields another string it is refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return parseUpdateManifest(QJsonValue(document.object()), ownBuild);
}

std::optional<AvailableUpdate> parseUpdateManifest(const QJsonValue& body, const QString& ownBuild) {
    // A body that came as text is decoded first.
    if (body.isString()) return parseUpdateManifest(body.toString().toUtf8(), ownBuild);
    if (!body.isObject()) return std::nullopt;
    const QJsonObject manifest = body.toObject();
    // A missing, blank or non-text, non-number version ends up empty and is refused below.
    const QString version = manifestText(manifest.value(QStringLiteral("version"))).value_or(QString()).trimmed();
    const std::optional<int> offered = wholeBuild(manifestText(manifest.value(QStringLiteral("build_number"))));
    const std::optional<int> running = wholeBuild(ownBuild);
    // Strictly above: with build 13 running, 13 and 12 give nothing and 14 gives an offer. A
    // running number that cannot be read gives no offer either, as there is nothing to compare
    // with.
    if (version.isEmpty() || !offered || !running || *offered <= *running) return std::nullopt;

    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    std::optional<QString> sha256;
    const QJsonValue digest = manifest.value(QStringLiteral("sha256"));
    // An unusable digest does not withdraw the offer; it leaves sha256 empty, and checkDigest then
    // refuses the archive. Lower case is needed because that check compares exactly with the
    // output of toHex().
    if (digest.isString() && hex64.match(digest.toString().toLower()).hasMatch()) sha256 = digest.toString().toLower();
    return AvailableUpdate{version, *offered, sha256};
}

QString psLiteral(const QString& text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'\'';
    for (const QChar c : text) {
        // The text till's becomes 'till''s'. Only quotes need this, since PowerShell expands
        // neither $ nor a backtick inside single quotes.
        quoted += c;
        // PowerShell ends a single-quoted literal at any of these; doubled, each stands for itself.
        if (c == u'\'' || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) || c == QChar(0x201B)) quoted += c;
    }
    quoted += u'\'';
    return quoted;
}

// Lists the script's lines in the order they run: log, paths, functions, wait, swap, start, trial,
// clean-up. The process id is filled in on its own two lines, so a "%1" inside a path stays as it
// is. Start-Till assigns $script:till because a plain $till would stay local to the function, and
// it touches Handle so that ExitCode can be read after the process ends. In the trial, a till
// still running after 20 s or ended with code 0 is kept; a non-zero code or no process at all
// brings the rollback.
QString replacementScript(const QString& archivePath, const QString& exePath, const QString& programFolder, qint64 processId,
                     const QString& backupFolder, const QString& logPath) {
    // 'Stop' turns cmdlet errors into exceptions, which the catch blocks depend on. The old backup
    // is removed first, as Copy-Item would otherwise put the folder inside the existing one.
    // $rezervGotov turns true between the copy and the unpacking: a failed copy leaves the program
    // untouched and restores nothing, while a failed unpacking is undone from the whole copy.
    // $replaced is set only after unpacking, so the trial is skipped when the old build is the one
    // started.
    const QStringList lines = {
        QStringLiteral("$ErrorActionPreference = 'Stop'"),
        QStringLiteral("# Журнал — если его можно вести; без него замена идёт так же."),
        QStringLiteral("try { Start-Transcript -Path ") + psLiteral(logPath) + QStringLiteral(" -Force | Out-Null } catch {}"),
        QStringLiteral("$arhiv = ") + psLiteral(archivePath),
        QStringLiteral("$papka = ") + psLiteral(programFolder),
        QStringLiteral("$exe = ") + psLiteral(exePath),
        QStringLiteral("$rezerv = ") + psLiteral(backupFolder),
        // Set only once the backup copy is whole: a partial or older copy is never put back.
        QStringLiteral("$rezervGotov = $false"),
        QStringLiteral("$replaced = $false"),
        QString(),
        QStringLiteral("# Прежние файлы — на место, если копия цела; сбой записывается, и скрипт идёт дальше."),
        QStringLiteral("function Restore-Backup {"),
        QStringLiteral("  if (-not $rezervGotov) { return }"),
        QStringLiteral("  try {"),
        QStringLiteral("    Copy-Item -Path (Join-Path $rezerv '*') -Destination $papka -Recurse -Force"),
        QStringLiteral("    Write-Output 'restored'"),
        QStringLiteral("  } catch {"),
        QStringLiteral("    Write-Output \"restore failed: $_\""),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Запуск кассы: $till — её процесс, или $null, если она не запустилась."),
        QStringLiteral("$till = $null"),
        QStringLiteral("function Start-Till {"),
        QStringLiteral("  try {"),
        QStringLiteral("    $script:till = Start-Process -FilePath $exe -WorkingDirectory $papka -PassThru"),
        QStringLiteral("    $null = $script:till.Handle"),
        QStringLiteral("  } catch {"),
        QStringLiteral("    $script:till = $null"),
        QStringLiteral("    Write-Output \"start failed: $_\""),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Ждём, пока касса закроется: её файлы заняты, пока она работает."),
        QStringLiteral("try { Wait-Process -Id %1 -Timeout 60 -ErrorAction SilentlyContinue } catch {}").arg(processId),
        QStringLiteral("Start-Sleep -Milliseconds 700"),
        QStringLiteral("$stillRunning = $false"),
        QStringLiteral("try { $stillRunning = [bool](Get-Process -Id %1 -ErrorAction SilentlyContinue) } catch {}").arg(processId),
        QString(),
        QStringLiteral("if ($stillRunning) {"),
        QStringLiteral("  # Касса не закрылась: её файлы не трогаем."),
        QStringLiteral("  Write-Output 'till still running'"),
        QStringLiteral("} else {"),
        QStringLiteral("  try {"),
        QStringLiteral("    if (Test-Path -LiteralPath $rezerv) { Remove-Item -LiteralPath $rezerv -Recurse -Force }"),
        QStringLiteral("    Copy-Item -LiteralPath $papka -Destination $rezerv -Recurse -Force"),
        QStringLiteral("    $rezervGotov = $true"),
        QStringLiteral("    Expand-Archive -LiteralPath $arhiv -DestinationPath $papka -Force"),
        QStringLiteral("    $replaced = $true"),
        QStringLiteral("    Write-Output 'zameneno'"),
        QStringLiteral("  } catch {"),
        QStringLiteral("    Write-Output \"sboj: $_\""),
        QStringLiteral("    # Откат: прежние файлы — на место."),
        QStringLiteral("    Restore-Backup"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Касса запускается в любом случае — новая или прежняя."),
        QStringLiteral("Start-Till"),
        QStringLiteral("if ($replaced) {"),
        QStringLiteral("  # Новая сборка, что не запустилась или упала в первые 20 с, откатывается, и запускается прежняя."),
        QStringLiteral("  $failed = $true"),
        QStringLiteral("  if ($till) {"),
        QStringLiteral("    try { $failed = $till.WaitForExit(20000) -and $till.ExitCode -ne 0 } catch {}"),
        QStringLiteral("  }"),
        QStringLiteral("  if ($failed) {"),
        QStringLiteral("    Write-Output 'new build did not start'"),
        QStringLiteral("    Restore-Backup"),
        QStringLiteral("    Start-Till"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
        QStringLiteral("try { Remove-Item -LiteralPath $arhiv -Force -ErrorAction SilentlyContinue } catch {}"),
        QStringLiteral("try { Stop-Transcript | Out-Null } catch {}"),
    };
    // The text holds Cyrillic and carries no byte order mark; startReplacement writes one before
    // it, without which Windows PowerShell would read the file in the system's ANSI code page.
    return lines.join(u'\n') + u'\n';
}

QStringList scriptStartArguments(const QString& scriptPath) {
    // The order matters. "start" takes its first quoted argument as a window title, so the empty
    // pair fills that place before a quoted script path could. -File comes last because PowerShell
    // reads whatever follows it as the script and the script's own arguments.
    return {QStringLiteral("/c"),          QStringLiteral("start"),       QStringLiteral("\"\""),
            QStringLiteral("/b"),          QStringLiteral("powershell.exe"), QStringLiteral("-NoProfile"),
            QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),  QStringLiteral("-WindowStyle"),
            QStringLiteral("Hidden"),      QStringLiteral("-File"),       scriptPath};
}

}  // namespace quenla
