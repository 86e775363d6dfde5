#pragma once

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(QChar c, std::ostream* os)
{
    *os << "U+" << std::hex << unsigned(c.unicode()) << std::dec;
}

// Our own small inputs, kept beside the tests.
inline QString OwnData(const char* name)
{
    return QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/data/") + QString::fromUtf8(name);
}

// Real files shared by the project.
inline QString SharedData(const char* name)
{
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/csv/") + QString::fromUtf8(name);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}
