#pragma once

#include <QByteArray>
#include <QStringView>

#include <string>

// Pictures and files travel between the page and the host as Base64 text.

// Skips every character outside "A"-"Z", "a"-"z", "0"-"9", "+" and "/" (padding, blanks, line
// breaks, anything else). Four characters give three bytes, a final two or three give one or two,
// a single left-over character gives none. Never fails.
QByteArray DecodeBase64Lenient(QStringView text);

// Standard alphabet with "=" padding, broken into lines of 76 characters by CR LF, with no line
// break after the last line. Empty bytes give an empty text.
std::string EncodeBase64Mime(const QByteArray& bytes);
