#pragma once

#include "diagram/IDiagramHost.h"

#include <QTextStream>

// The diagram host of the command line: there is no window, so each thing the dispatcher asks
// of one is written as a line "host: ..." to `log` (the save dialog counts as cancelled, a
// question whether to open a file is answered no, and nothing is opened).
class CCliDiagramHost : public IDiagramHost
{
public:
    explicit CCliDiagramHost(QTextStream& log)
        : m_log(log)
    {
    }

    void PostNotice(DiagramNotice notice, Json::Value members) override;
    void ChangeSettings(const DiagramSettingsChange& change) override;
    void SetEditMode(bool editing) override;
    void DiagramReady(int width, int height) override;
    void OpenExternally(const QString& fileOrUrl) override;
    bool ConfirmOpenExternally(const QString& shown) override;
    QString AskSaveFileName(const SaveFileDialogRequest& dialog) override;
    void RefreshViews(unsigned views, int selectedRecord) override;

private:
    QTextStream& m_log;
};
