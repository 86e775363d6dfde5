#pragma once

#include <QByteArrayView>
#include <QString>

// ANSEL (ANSI Z39.47), the character set many genealogy programs write: ASCII below 0x80, special
// letters and signs from 0xA1, and combining accents from 0xE0 that come before the letter they
// belong to.
namespace ansel {

// True when the header record of the file declares "1 CHAR ANSEL".
bool IsDeclared(QByteArrayView bytes);

// The text in Unicode, accents after their letter and composed where Unicode has the letter
// (NFC). Bytes ANSEL leaves unassigned are read as Windows-1252, as files that are labelled ANSEL
// but written in the Windows code page need.
QString Decode(QByteArrayView bytes);

} // namespace ansel
