#pragma once

#include "extract/ExtractTypes.h"

#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// Runs extractions in the helper process trelvane-extract, one job at a time, on the calling thread.
// The helper is started on the first job, restarted after a crash or a time-out (that job is reported
// as failed, the next one runs in a fresh helper) and after every jobsPerHelper jobs.
//
// Use: CExtractClient client; ExtractResult r = client.Extract({path}); if (!r.Ok()) show r.error.
class CExtractClient
{
public:
    // An empty helper path looks beside the program, then in TRELVANE_EXTRACT_HELPER.
    explicit CExtractClient(QString helperPath = {}, QStringList helperArguments = {});
    ~CExtractClient();
    CExtractClient(const CExtractClient&) = delete;
    CExtractClient& operator=(const CExtractClient&) = delete;

    ExtractResult Extract(const ExtractRequest& request);
    // Convenience: the whole file's text, empty on any failure.
    QString ExtractText(const QString& path);

    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    void SetJobsPerHelper(int jobs) { m_jobsPerHelper = jobs; }

    // How often a helper was started; for tests and diagnostics.
    int HelperStarts() const { return m_starts; }

    static QString DefaultHelperPath();

private:
    bool EnsureStarted();
    void Stop();
    bool ReadFrame(QByteArray* payload);
    ExtractResult Failed(const QString& path, ExtractStatus status, int messageId);

    QString m_helperPath;
    QStringList m_helperArguments;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_work;
    int m_timeoutMs = 120000;
    int m_jobsPerHelper = 300;
    int m_jobs = 0;
    int m_starts = 0;
};
