#pragma once

#include "diagram/IDiagramHost.h"

// A host of the diagram service with no window: nothing to show, ask or refresh.
class CHeadlessDiagramHost : public IDiagramHost
{
public:
    void PostNotice(DiagramNotice, Json::Value) override {}

    void ChangeSettings(const DiagramSettingsChange&) override {}

    void SetEditMode(bool) override {}

    void DiagramReady(int, int) override {}

    void OpenExternally(const QString&) override {}

    QString AskSaveFileName(const SaveFileDialogRequest&) override { return {}; }

    void RefreshViews(unsigned, int) override {}
};
