#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// HTML to plain text for archived documents and captured pages. Breaks are CR LF. Nothing here
// loads, runs or follows anything the page refers to.
class CHtmlToText
{
public:
    // Converts HTML text. With skipHead nothing inside "head" is output. The text of "title" is moved
    // out of the result into *title (trimmed) when title is not null.
    static QString Convert(QStringView html, bool skipHead, QString* title);

    // The characters of an HTML file: a byte-order mark wins, then the charset the page declares,
    // then the UTF-8 detection with Windows-1252 as the fallback.
    static QString DecodeFile(QByteArrayView bytes);

    // A whole HTML file as archiving stores it: the title, CR LF, then the body text.
    static QString FileToText(QByteArrayView bytes);

    // The charset named by a "charset=" declaration in the first few kilobytes; empty when none.
    static QByteArray DeclaredCharset(QByteArrayView bytes);
};
