#pragma once

#include <QStringList>
#include <QTextStream>

// The commands of trelvane-cli. Each returns the process exit code; results go to `out`,
// messages for the person to `err`.
class CCliCommands
{
public:
    CCliCommands(QTextStream& out, QTextStream& err)
        : m_out(out)
        , m_err(err)
    {
    }

    int Run(const QStringList& args);

private:
    int New(const QStringList& args);
    int Info(const QStringList& args);
    int Usage();

    QTextStream& m_out;
    QTextStream& m_err;
};
