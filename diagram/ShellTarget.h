#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

// What "shellexecute" may open without asking. Addresses on the web and mail addresses open at
// once, and so do the files this program extracted itself; any other local file could be a
// program or a launcher that a link in imported data points at, so the person is asked first.
struct ShellTarget
{
    enum class Kind {
        Refuse, // nothing that can be opened here: empty, relative, a path of another system
        Open,
        Ask, // a local file or an unknown kind of address: only when the person agrees
    };
    Kind kind = Kind::Refuse;
    QUrl url;
    // How the person is told what would be opened: the local path, or the address as given.
    QString shown;
};

// extracted: the absolute paths of files the program wrote out of the archive, cleaned.
ShellTarget ClassifyShellTarget(const QString& text, const QSet<QString>& extracted);
