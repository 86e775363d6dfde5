#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QStringView>

#include <string_view>

class QIODevice;

// Writes rows of cells as exchange text: cells joined by the separator, lines ended by CR LF, every
// cell folded onto one physical line. The whole text is kept in memory until the caller takes it,
// unless a sink takes it as UTF-8 a few rows at a time (kept as UTF-8 until then, so the bytes
// of a cell that needs no encoding go out as they came). Knows nothing of a knowledge base.
class CCsvExport
{
public:
    // Sets the separator and writes the header line announcing it, e.g. for ";" and "utf-8":
    // "{ ""Encoding"" : ""charset=utf-8"", ""Separator"" : "";"", ""Version"" : 1 }" (quoted).
    void WriteHeader(QChar separator, const QString& encoding);

    // Appends one encoded cell, preceded by the separator unless it starts a line.
    void AddCell(QStringView text);

    // Appends a cell that is already encoded for this separator (as EncodeCell() gives it).
    void AddEncodedCell(QLatin1String cell);

    // AddEncodedCell() of a cell that holds only ASCII, which the caller knows: its bytes go out
    // without being looked at.
    void AddAsciiCell(std::string_view cell);

    // AddCell() of the text the UTF-8 bytes decode to (invalid sequences as U+FFFD), as the store
    // holds texts; without a temporary text where the bytes need no encoding.
    void AddUtf8Cell(QByteArrayView utf8);

    // Appends CR LF; the next cell starts a line.
    void EndRow();

    // AddCell() for every cell, then EndRow().
    void AddRow(const QStringList& cells);

    // For text without a header; WriteHeader() sets the separator itself.
    void SetSeparator(QChar separator);
    QChar Separator() const;

    // The text is written to sink (UTF-8 without a byte-order mark) whenever a row ends and more
    // than a few tens of kilobytes are waiting; from then on Text() and ToUtf8() stay empty.
    void SetSink(QIODevice* sink);

    // Writes what is waiting to the sink. False once a write to the sink failed.
    bool Flush();

    const QString& Text() const;

    // The text as written to a file: UTF-8 without a byte-order mark.
    QByteArray ToUtf8() const;

    // One cell as written with the given separator. Quoted when the cell holds the separator or a
    // quote, or begins or ends with a blank; quotes are doubled; a backslash-n, CR, LF and tab
    // turn into blanks (runs collapse, a hyphen at a line end joins the words).
    static QString EncodeCell(QStringView text, QChar separator);

    // The header object as the JSON library's styled writer lays it out, without the final line feed.
    static QString HeaderJson(QChar separator, const QString& encoding);

private:
    static constexpr qsizetype kSinkChunk = qsizetype(1) << 17;

    void StartCell();
    // Appends to the text, or to the bytes waiting for the sink.
    void Append(QStringView text);

    QString m_text;
    // With a sink: what waits to be written.
    QByteArray m_bytes;
    // Stateless like toUtf8(), so the bytes do not depend on where the cells end.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QIODevice* m_sink = nullptr;
    bool m_sinkFailed = false;
    QChar m_separator = u';';
    bool m_atLineStart = true;
};
