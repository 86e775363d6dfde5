/*
 * Shows a long operation's progress in the status bar as a per-cent bar and a text pane, both
 * hidden until BeginProgress and again after EndProgress. BeginProgress stores the total in the
 * operation's own units, SetProgress scales each position to 0–100, and AbortRequested asks the
 * poll function given at construction.
 */
#include "app/CPercStatusBar.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace {

constexpr int kProgressMax = 100;
constexpr int kProgressPaneWidth = 197;

} // namespace

CPercStatusBar::CPercStatusBar(std::function<bool()> abortPoll, QWidget* parent)
    : QStatusBar(parent)
    , m_abortPoll(std::move(abortPoll))
    , m_progress(new QProgressBar(this))
    , m_textPane(new QLabel(this))
{
    m_progress->setRange(0, kProgressMax);
    m_progress->setFixedWidth(kProgressPaneWidth);
    m_progress->setTextVisible(false);
    m_progress->setToolTip(LoadString(IDS_STATUS_PROGRESS_PANE));
    m_textPane->setToolTip(LoadString(IDS_STATUS_PROGRESS_TEXT_PANE));
    addWidget(m_progress);
    addWidget(m_textPane, 1);
    m_progress->hide();
    m_textPane->hide();
}

void CPercStatusBar::BeginProgress(const QString& text, qint64 total)
{
    m_total = total;
    m_position = 0;
    m_active = true;
    m_progress->setValue(0);
    // A temporary message would hide the panes shown next.
    clearMessage();
    m_progress->show();
    m_textPane->show();
    SetProgressText(text);
}

void CPercStatusBar::SetProgress(qint64 position)
{
    // Operations report in their own units (rows, bytes); the pane shows per cent.
    const qint64 scaled = m_total > 0 ? position * kProgressMax / m_total : position;
    // For example, total 400 and position 150 give 150*100/400 = 37; with total 0 the raw position
    // is clamped to 0..100.
    const int clamped = static_cast<int>(std::clamp<qint64>(scaled, 0, kProgressMax));
    // Unchanged per cent skips the repaint, so per-row reports stay cheap.
    if (clamped == m_position) {
        return;
    }
    m_position = clamped;
    m_progress->setValue(clamped);
    RepaintNow();
}

void CPercStatusBar::SetProgressText(const QString& text)
{
    m_text = text;
    m_textPane->setText(text);
    RepaintNow();
}

void CPercStatusBar::EndProgress()
{
    m_position = kProgressMax;
    m_progress->setValue(kProgressMax);
    m_progress->hide();
    m_textPane->hide();
    m_text.clear();
    m_textPane->clear();
    m_active = false;
}

// Without a poll function, abort is never reported.
bool CPercStatusBar::AbortRequested() { return m_abortPoll ? m_abortPoll() : false; }

void CPercStatusBar::RepaintNow()
{
    // repaint() paints at once because the job blocks the event loop.
    if (isVisible()) {
        repaint();
    }
}
