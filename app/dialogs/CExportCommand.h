#pragma once

#include <QString>

#include <functional>

class CBrowserView;
class CLongOperation;
class CTrvDoc;
class QWidget;

// An export the person asked for, after its dialog: never onto the open knowledge base (a
// knowledge base copy deletes its target first), a question before replacing another file, the
// writing as a long job, and a message when it failed. SVG and PDF are drawn as vector graphics
// of the diagram's current root; everything else goes to the document's writers.
class CExportCommand
{
public:
    CExportCommand(CTrvDoc& doc, CBrowserView* diagram, CLongOperation* longOperation, QWidget* owner);

    // True when the file was written.
    bool Export(const QString& path, int mask);

    // Tests answer instead of the message boxes: the question gets its text and says yes or no.
    void SetQuestion(std::function<bool(const QString&)> ask) { m_ask = std::move(ask); }

    void SetMessage(std::function<void(const QString&)> tell) { m_tell = std::move(tell); }

private:
    bool Write(const QString& path, int mask);
    bool WriteVectorPicture(const QString& path);

    CTrvDoc& m_doc;
    CBrowserView* m_diagram;
    CLongOperation* m_longOperation;
    std::function<bool(const QString&)> m_ask;
    std::function<void(const QString&)> m_tell;
};
