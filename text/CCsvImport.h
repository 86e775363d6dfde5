#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// Reads delimited text into rows of cells: the exchange format (an optional JSON header line, then
// up to seven cells per line) as well as plain lists written by hand or by other programs, URL
// lists and word lists. Knows nothing of a knowledge base; a reader is built for one text.
//
// Typical use: SetData() or ReadFile(), then Parse(), then Rows() / GetCell() / Column().
class CCsvImport
{
public:
    // Decodes the bytes with CTextDecoder (UTF-8 when detected, else Windows-1252). The text ends at
    // the first zero byte, so a buffer read with a terminating zero decodes as one without, and a
    // binary file yields at most the few characters before its first zero.
    void SetData(QByteArrayView bytes);

    // For callers that already hold UTF-16 text (the clipboard).
    void SetText(const QString& text);

    // Reads a whole file (a Qt resource path works too) and decodes it as SetData() does. Returns
    // false, with the text left empty, when the file cannot be opened or read.
    bool ReadFile(const QString& path);

    const QString& Text() const;

    // Splits the text into rows, recognises a header on the first non-empty line and otherwise
    // detects the separator. Rows of an earlier call are dropped first. Returns false when no row was
    // stored (an empty text, only line breaks, or only a header).
    bool Parse();

    // Splits one line with the current separator and stores it as a row; an empty line gives a row
    // of one empty cell. Quotes around a cell are removed and doubled quotes read as one.
    void AddLine(QStringView line);

    // Sets the separator from the whole text: the most frequent of comma, semicolon and tab outside
    // quotes and braces, counted per line; ties go to comma, then semicolon.
    void DetectSeparator();

    // Frees all rows. MaxColumns() keeps its value.
    void Clear();

    // Returns an empty string when either index is out of range, so shorter rows read as padded.
    QString GetCell(qsizetype row, qsizetype column) const;

    // One entry per row: the given cell, or an empty string for a shorter row.
    QStringList Column(qsizetype column) const;

    const QList<QStringList>& Rows() const;
    qsizetype RowCount() const;

    // The largest cell count of any row stored by this reader, rows cleared since included.
    int MaxColumns() const;

    // True while every row stored was a single cell holding one http:// or https:// address.
    bool IsUrlList() const;

    bool HeaderFound() const;

    // "Version" of the header, -1 without a header or when it is not a number.
    int Version() const;

    // "Encoding" of the header as written (e.g. "charset=utf-8"); only informative, the bytes were
    // decoded by detection.
    const QString& Encoding() const;

    QChar Separator() const;

    // For callers that feed AddLine() themselves; Parse() chooses its own separator.
    void SetSeparator(QChar separator);

private:
    void TakeFirstLine(QStringView line);
    bool ReadHeader(const QString& cell);
    void UpdateUrlList(const QStringList& cells);

    QList<QStringList> m_rows;
    QString m_text;
    bool m_headerFound = false;
    bool m_urlList = true;
    int m_version = -1;
    QString m_encoding;
    QChar m_separator = u'\t';
    int m_maxColumns = 0;
};

// Reads an exchange file as CCsvImport's ReadFile() and Parse() would, with the same rows, without
// holding the file's text or its rows: Scan() reads the file once for its encoding and once for
// its header, separator, row count and widest row; ForEachRow() reads it a third time and hands
// each row over as it is split. Memory stays at a block of the file and one line.
class CCsvFileReader
{
public:
    enum class Status { Rows, NoRows, CannotRead, NotText };

    // blockSize: the bytes read at a time (small values are for tests of block boundaries).
    explicit CCsvFileReader(QString path, qsizetype blockSize = qsizetype(1) << 20);

    // NotText for a file holding a zero byte; NoRows when Parse() would have stored no row.
    Status Scan();

    qsizetype RowCount() const { return m_rows; }

    int MaxColumns() const { return m_maxColumns; }

    QChar Separator() const { return m_separator; }

    bool HeaderFound() const { return m_headerFound; }

    // Calls onRow for every row in file order until it returns false. False when the file could
    // not be read again or onRow stopped.
    bool ForEachRow(const std::function<bool(const QStringList&)>& onRow);

private:
    QString m_path;
    qsizetype m_blockSize;
    bool m_utf8 = false;
    bool m_headerFound = false;
    QChar m_separator = u'\t';
    qsizetype m_rows = 0;
    int m_maxColumns = 0;
};
