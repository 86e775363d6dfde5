#pragma once

#include <QByteArray>
#include <QString>

// Legacy formats through the converter programs Debian ships (antiword, catdoc, xls2csv, catppt,
// wpd2text, wps2text; soffice only when allowed). Each runs with an argument list and no shell, stdin
// closed, a clean environment and the given private working folder, within a time and output limit.
class CExternalConverter
{
public:
    static constexpr int kTimeoutMs = 60000;

    // UTF-8 text of the file, or false when no converter for its extension is installed or none
    // succeeded. Output beyond maxBytes stops the converter and counts as failure.
    static bool Convert(const QString& path, const QString& workFolder, bool allowOffice, qint64 maxBytes,
                        QByteArray* text);

    // Runs one program; false when it cannot start, fails, runs too long or writes too much.
    static bool Run(const QString& program, const QStringList& arguments, const QString& workFolder,
                    qint64 maxBytes, QByteArray* output);
};
