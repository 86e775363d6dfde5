/*
 * Runs each extraction in a separate helper process. EnsureStarted launches the helper with a bare
 * environment and a new temporary work folder. Extract writes one framed request to the helper's
 * stdin, and ReadFrame reads back one framed reply: "TRVX", a 4-byte big-endian size, then the
 * payload. Stop closes the process and removes the folder. A reply that is late, malformed or
 * undecodable stops the helper, so the next Extract starts a fresh one. All waits block the
 * calling thread.
 */
#include "extract/CExtractClient.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcExtract, "trelvane.extract")

CExtractClient::CExtractClient(QString helperPath, QStringList helperArguments)
    : m_helperPath(helperPath.isEmpty() ? DefaultHelperPath() : std::move(helperPath))
    , m_helperArguments(std::move(helperArguments))
{
}

CExtractClient::~CExtractClient() { Stop(); }

QString CExtractClient::DefaultHelperPath()
{
    // A helper installed next to the program wins. The environment variable is only the fallback,
    // and it gives an empty path when unset, which makes EnsureStarted fail.
    QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(u"trelvane-extract"_s);
    if (QFileInfo(beside).isExecutable()) {
        return beside;
    }
    return qEnvironmentVariable("TRELVANE_EXTRACT_HELPER");
}

bool CExtractClient::EnsureStarted()
{
    if (m_process && m_process->state() == QProcess::Running) {
        return true;
    }
    Stop();
    if (m_helperPath.isEmpty()) {
        return false;
    }
    m_work = std::make_unique<QTemporaryDir>();
    if (!m_work->isValid()) {
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // A default-constructed QProcessEnvironment is empty, so the helper sees only these four
    // variables. HOME and TMPDIR point into the private folder.
    QProcessEnvironment env;
    env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    env.insert(u"HOME"_s, m_work->path());
    env.insert(u"TMPDIR"_s, m_work->path());
    env.insert(u"LANG"_s, u"C.UTF-8"_s);
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_work->path());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(m_helperPath, m_helperArguments + QStringList{u"--work"_s, m_work->path()});
    ++m_starts;
    // The job count restarts with each process, so m_jobsPerHelper limits jobs per helper, not per
    // client.
    m_jobs = 0;
    if (!m_process->waitForStarted(10000)) {
        qCWarning(lcExtract) << "helper did not start:" << m_helperPath;
        Stop();
        return false;
    }
    return true;
}

void CExtractClient::Stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(2000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_process.reset();
    }
    m_work.reset();
}

bool CExtractClient::ReadFrame(QByteArray* payload)
{
    // One deadline covers both the header and the payload, so a reply cannot take longer than
    // m_timeoutMs in total.
    const QDeadlineTimer deadline(m_timeoutMs);
    auto waitFor = [&](qint64 bytes) {
        while (m_process->bytesAvailable() < bytes) {
            if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
                return false;
            }
            // Each wait lasts between 1 ms and 1 s, so a crash or the deadline is noticed within a
            // second.
            m_process->waitForReadyRead(
                static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
        }
        return true;
    };
    if (!waitFor(8)) {
        return false;
    }
    const QByteArray header = m_process->read(8);
    if (!header.startsWith("TRVX")) {
        return false;
    }
    // Header bytes 4 to 7 hold the payload size, most significant first: 00 00 01 00 means 256
    // bytes.
    const quint32 size = (quint32(uchar(header[4])) << 24) | (quint32(uchar(header[5])) << 16) |
                         (quint32(uchar(header[6])) << 8) | quint32(uchar(header[7]));
    if (size > ExtractFrame::kMaxFrame || !waitFor(size)) {
        return false;
    }
    *payload = m_process->read(size);
    return true;
}

ExtractResult CExtractClient::Failed(const QString& path, ExtractStatus status, int messageId)
{
    ExtractResult result;
    result.status = status;
    const QString message = LoadString(messageId);
    result.error = message.contains(u"%1"_s) ? message.arg(QFileInfo(path).fileName()) : message;
    return result;
}

ExtractResult CExtractClient::Extract(const ExtractRequest& request)
{
    if (!EnsureStarted()) {
        return Failed(request.path, ExtractStatus::HelperFailed, IDS_EXTRACT_HELPER_MISSING);
    }
    ExtractRequest absolute = request;
    // Paths starting with "test:" pass through unchanged. Any other path is made absolute, because
    // the helper runs in its own working folder where a relative path would point elsewhere.
    if (!request.path.startsWith(u"test:"_s)) {
        absolute.path = QFileInfo(request.path).absoluteFilePath();
    }
    m_process->write(ExtractFrame::Wrap(ExtractFrame::EncodeRequest(absolute)));
    QByteArray payload;
    ExtractResult result;
    // After a failed read the position in the stream is unknown, so the helper is stopped rather
    // than reused.
    if (!ReadFrame(&payload) || !ExtractFrame::DecodeResult(payload, &result)) {
        qCWarning(lcExtract) << "helper failed on a file; restarting it";
        Stop();
        return Failed(request.path, ExtractStatus::HelperFailed, IDS_EXTRACT_HELPER_FAILED);
    }
    // With the default of 300, the 300th answered job stops the helper and the 301st starts a new
    // one.
    if (++m_jobs >= m_jobsPerHelper) {
        Stop();
    }
    return result;
}

QString CExtractClient::ExtractText(const QString& path)
{
    const ExtractResult result = Extract({path});
    return result.Ok() ? result.text : QString();
}
