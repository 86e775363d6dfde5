#pragma once

#include <QStringList>
#include <QTextStream>

class CTrvDoc;
class IAccessNotifier;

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
    int Sample(const QStringList& args);
    int Info(const QStringList& args);
    int Import(const QStringList& args);
    int Export(const QStringList& args);
    // The diagram as SVG or PDF: DATEI.kdb ZIEL [--root N] [--scale F].
    int ExportPicture(const QStringList& args);
    int Replay(const QStringList& args, bool undo);
    int Request(const QStringList& args);
    // The text of a document through the extraction helper, its preview into a PNG file.
    int Extract(const QStringList& args);
    // The five most relevant words of each file, weighed against the others.
    int Words(const QStringList& args);
    // Publishes the knowledge base to the online service; the diagram address is the last line.
    int Publish(const QStringList& args);
    // Keeps a token read from standard input in the keyring for a service, or forgets it.
    int Token(const QStringList& args);
    // Archives files and folders into the knowledge base as one undo step and saves it.
    int Archive(const QStringList& args);
    // The archived records whose text holds the words, best first.
    int Search(const QStringList& args);
    // Captures a web site into the knowledge base as one undo step; prints the root item.
    int Capture(const QStringList& args);
    int Usage();
    // A target that the picture export writes: ".svg" or ".pdf" in any case.
    static bool IsVectorPicture(const QString& path);
    // The value after `name` in `args`, removing both; false when the value is missing.
    static bool TakeOption(QStringList& args, const QString& name, QString& value);
    // Says on `err` why `path` is no knowledge base to open; true when it is one.
    bool IsKnowledgeBase(const QString& path);
    // The value of "--mask N" in `args` (decimal or 0x hexadecimal), removing both from `args`;
    // `fallback` without one. False when N is no number.
    bool TakeMask(QStringList& args, int fallback, int& mask);
    // Opens the knowledge base at `path` in `doc` as the program does, telling `notifier` of
    // access failures; says on `err` why not and returns false when it cannot.
    bool OpenDocument(CTrvDoc& doc, IAccessNotifier& notifier, const QString& path);
    // Saves as the program does; says on `err` when it cannot.
    bool SaveDocument(CTrvDoc& doc, const QString& path);

    QTextStream& m_out;
    QTextStream& m_err;
};
