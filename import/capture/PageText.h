#pragma once

#include <QByteArray>
#include <QString>

// The characters of a downloaded page: a byte-order mark wins, then the charset of the HTTP
// Content-Type header, then the page's own "<meta>" declaration, then UTF-8 detection, then
// Windows-1252.
QString DecodePage(const QByteArray& bytes, const QByteArray& contentType);

// The charset parameter of a Content-Type header value, lower case, without quotes; empty when none.
QByteArray HeaderCharset(const QByteArray& contentType);
