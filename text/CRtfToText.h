#pragma once

#include <QByteArrayView>
#include <QString>

// RTF to plain text with line feeds. Reads the document's code page ("\ansicpgN", "\mac", "\pc") and its
// Unicode escapes ("\uN" with the "\ucN" fallback count). Bad input ends the text early, never the
// program: a negative group depth, a bad hexadecimal escape, or a "\binN" running past the end.
class CRtfToText
{
public:
    static QString Convert(QByteArrayView rtf);

    // Groups nested deeper than this keep being counted but output nothing: a file of a million "{"
    // needs no more memory than a short one.
    static constexpr int kMaxDepth = 256;
};
