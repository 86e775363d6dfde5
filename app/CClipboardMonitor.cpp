/*
 * Detects new clipboard content and hands it to an archive callback, and runs the small dialog
 * shown meanwhile. Each clipboard change restarts a single-shot timer. When the timer fires, the
 * content's checksum is compared with the last one handled, and new content that the first
 * callback accepts is announced by archiving and then passed to the second callback. The dialog
 * keeps its minimized choice in the application settings.
 */
#include "app/CClipboardMonitor.h"

#include "app/AppSettings.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Each change within this window restarts the timer, so changes at 0, 100 and 250 ms lead to one
// check at 550 ms.
constexpr int kSettleMs = 300;
constexpr int kBusyMs = 600;
// Pictures that are equal in their first 64 KiB count as the same content.
constexpr qsizetype kLargestPictureBytes = 65536;

} // namespace

quint16 Crc16Arc(QByteArrayView data)
{
    quint16 crc = 0;
    // The byte enters the low bits, and each of the eight right shifts applies the polynomial when
    // the bit shifted out was set.
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
        }
    }
    return crc;
}

CClipboardWatch::CClipboardWatch(QClipboard* clipboard, CanArchive canArchive, Archive archive,
                                 QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_canArchive(std::move(canArchive))
    , m_archive(std::move(archive))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSettleMs);
    connect(&m_timer, &QTimer::timeout, this, &CClipboardWatch::OnTimer);
    connect(m_clipboard, &QClipboard::dataChanged, this, &CClipboardWatch::OnChanged);
}

int CClipboardWatch::ChecksumOf(const QMimeData* data)
{
    if (!data) {
        return -1;
    }
    if (data->hasText()) {
        const QByteArray bytes = data->text().toLocal8Bit();
        // The text is checksummed only up to its first NUL byte, if it has one.
        const qsizetype end = bytes.indexOf('\0');
        return Crc16Arc(end < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(end));
    }
    if (data->hasImage()) {
        const QImage picture = qvariant_cast<QImage>(data->imageData());
        if (picture.isNull()) {
            return -1;
        }
        const auto bits =
            QByteArrayView(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
        return Crc16Arc(bits.first(std::min(bits.size(), kLargestPictureBytes)));
    }
    if (data->hasUrls()) {
        QByteArray names;
        for (const QUrl& url : data->urls()) {
            // Each encoded URL ends with a newline, so the same URLs in another order give a
            // different byte string.
            names += url.toEncoded() + '\n';
        }
        return Crc16Arc(names);
    }
    return data->formats().isEmpty() ? -1 : Crc16Arc(data->formats().join(u';').toUtf8());
}

void CClipboardWatch::Start()
{
    Stop();
    m_on = true;
    // Qt reports no change for what is there already; counting it as handled keeps it out even
    // where a platform does.
    m_lastChecksum = ChecksumOf(m_clipboard->mimeData());
}

void CClipboardWatch::Stop()
{
    m_timer.stop();
    m_on = false;
}

void CClipboardWatch::OnChanged()
{
    const QMimeData* data = m_clipboard->mimeData();
    if (m_on && data && !data->formats().isEmpty()) {
        // start() restarts a running timer, so only the last change of a burst is checked.
        m_timer.start();
    }
}

void CClipboardWatch::OnTimer()
{
    const QMimeData* data = m_clipboard->mimeData();
    if (!m_on || !data || data->formats().isEmpty()) {
        return;
    }
    const int checksum = ChecksumOf(data);
    // -1 never matches, so unreadable content is always offered to the archive.
    if (checksum >= 0 && checksum == m_lastChecksum) {
        return;
    }
    // This is recorded before the archive is asked, so content it declines is not offered again
    // until something else is copied.
    m_lastChecksum = checksum;
    if (m_canArchive && m_canArchive(data)) {
        emit archiving();
        if (m_archive) {
            m_archive(data);
        }
    }
}

CMonitorClipboardDlg::CMonitorClipboardDlg(QWidget* parent)
    : QDialog(parent)
    , m_minimized(new QCheckBox(LoadString(IDS_MONITOR_MINIMIZED), this))
{
    setWindowTitle(LoadString(IDS_MONITOR_TITLE));
    auto* text = new QLabel(LoadString(IDS_MONITOR_TEXT), this);
    text->setWordWrap(true);
    auto* next = new QPushButton(LoadString(IDS_MONITOR_CONTINUE), this);
    auto* stop = new QPushButton(LoadString(IDS_MONITOR_STOP), this);
    next->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(next);
    buttons->addWidget(stop);
    buttons->addStretch();
    buttons->addWidget(m_minimized);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    QSettings settings;
    // The choice made when the dialog was last closed, stored as 0 or 1.
    m_minimized->setChecked(
        appsettings::ReadInt(settings, u"Settings"_s, u"MinimizeMonitorClipboardDlg"_s, 0) != 0);
    connect(next, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(stop, &QPushButton::clicked, this, &CMonitorClipboardDlg::stopRequested);
    m_busyTimer.setSingleShot(true);
    m_busyTimer.setInterval(kBusyMs);
    // Calling ShowBusy again within 600 ms restarts the timer, so the title returns 600 ms after
    // the last call.
    connect(&m_busyTimer, &QTimer::timeout, this, [this] { setWindowTitle(LoadString(IDS_MONITOR_TITLE)); });
}

CMonitorClipboardDlg::~CMonitorClipboardDlg()
{
    QSettings settings;
    appsettings::WriteInt(settings, u"Settings"_s, u"MinimizeMonitorClipboardDlg"_s,
                          m_minimized->isChecked() ? 1 : 0);
}

bool CMonitorClipboardDlg::StartsMinimized() const { return m_minimized->isChecked(); }

void CMonitorClipboardDlg::ShowBusy()
{
    setWindowTitle(LoadString(IDS_READING_DATA));
    m_busyTimer.start();
}
