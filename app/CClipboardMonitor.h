#pragma once

#include <QByteArrayView>
#include <QDialog>
#include <QTimer>

#include <functional>

class QCheckBox;
class QClipboard;
class QMimeData;

// CRC-16 in its ARC form (reflected polynomial 0xA001, start 0, no final inversion).
quint16 Crc16Arc(QByteArrayView data);

// Watches the clipboard while monitoring is on: 300 ms after the last change, content that differs
// from the last content handled and that the archive can take is handed to `archive`. Content
// already on the clipboard when monitoring starts counts as handled.
class CClipboardWatch : public QObject
{
    Q_OBJECT

public:
    using CanArchive = std::function<bool(const QMimeData*)>;
    using Archive = std::function<void(const QMimeData*)>;

    CClipboardWatch(QClipboard* clipboard, CanArchive canArchive, Archive archive, QObject* parent = nullptr);

    void Start();
    void Stop();

    bool IsOn() const { return m_on; }

    // The checksum content is compared by: the text's bytes, else the picture's first 64 KiB;
    // -1 for content that cannot be read, which always counts as new.
    static int ChecksumOf(const QMimeData* data);

signals:
    // Before content is handed to the archive, for the dialog's busy display.
    void archiving();

private:
    void OnChanged();
    void OnTimer();

    QClipboard* m_clipboard;
    CanArchive m_canArchive;
    Archive m_archive;
    QTimer m_timer;
    bool m_on = false;
    int m_lastChecksum = 0;
};

// The small window shown while the clipboard is monitored; the main window hides meanwhile.
class CMonitorClipboardDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CMonitorClipboardDlg(QWidget* parent = nullptr);
    ~CMonitorClipboardDlg() override;

    bool StartsMinimized() const;

    // The busy display while content is archived, back after 600 ms.
    void ShowBusy();

signals:
    void stopRequested();

private:
    QCheckBox* m_minimized;
    QTimer m_busyTimer;
};
