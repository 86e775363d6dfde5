#pragma once

#include "common/IProgress.h"

#include <QStatusBar>

#include <functional>

class QLabel;
class QProgressBar;

// The status bar with the progress pane and its text pane, both hidden until a long operation
// reports. Long operations run on the main thread, so every change is painted at once.
class CPercStatusBar : public QStatusBar, public IProgress
{
    Q_OBJECT

public:
    // `abortPoll` lets pending events run and says whether the person asked to stop.
    CPercStatusBar(std::function<bool()> abortPoll, QWidget* parent);

    void BeginProgress(const QString& text, qint64 total) override;
    void SetProgress(qint64 position) override;
    void SetProgressText(const QString& text) override;
    void EndProgress() override;
    bool AbortRequested() override;

    bool IsActive() const { return m_active; }

    int Position() const { return m_position; }

    const QString& ProgressText() const { return m_text; }

private:
    void RepaintNow();

    std::function<bool()> m_abortPoll;
    QProgressBar* m_progress;
    QLabel* m_textPane;
    qint64 m_total = 0;
    int m_position = 0;
    bool m_active = false;
    QString m_text;
};
