#pragma once

#include "extract/ExtractTypes.h"

// Text and preview of one file, in this process: the order of sources that archiving uses. The
// helper process runs this; nothing else should, because a hostile file may crash the readers.
class CDocumentExtractor
{
public:
    // Files larger than this are refused before any reader sees them.
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

    // workFolder is the private folder external converters work in.
    explicit CDocumentExtractor(QString workFolder);

    ExtractResult Extract(const ExtractRequest& request) const;

    // The text limit of one file: its size × 20 + 10,000,000 bytes, counted in UTF-16 characters.
    static qint64 TextLimit(qint64 fileSize);
    // Bytes that hold text and no sign of a binary format: no zero byte, few control characters, no
    // signature of PDF, zip, OLE or a picture.
    static bool LooksLikeText(QByteArrayView bytes);

private:
    bool ReadDocument(const QString& path, const ExtractRequest& request, qint64 limit,
                      ExtractResult* result) const;
    bool ReadMarkup(const QString& path, QByteArrayView head, ExtractResult* result) const;

    QString m_workFolder;
};
