#pragma once

#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"

#include <QSettings>

#include <gtest/gtest.h>
#include <memory>

// A new knowledge base in a shown main frame whose long jobs run through the runner, wired as
// the application wires them: the window of the tests of long jobs. Settings start empty; a test
// sets its own in BeforeOpen().
class RunnerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        QSettings().clear();
        AppFlags::Get() = AppFlags();
        BeforeOpen();
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_frame = std::make_unique<CMainFrame>(m_doc, m_dispatcher);
        m_dispatcher.SetHost(m_frame->DiagramView());
        m_doc.SetViewHost(m_frame.get());
        m_runner = std::make_unique<CLongOperation>(*m_frame, m_dispatcher);
        m_frame->SetAbortPoll([this] { return m_runner->Poll(); });
        m_frame->resize(1000, 700);
        m_frame->show();
        m_frame->SetUpViewsAfterOpen();
    }

    void TearDown() override
    {
        m_doc.SetAccessNotifier(nullptr);
        m_doc.SetViewHost(nullptr);
        m_dispatcher.SetHost(nullptr);
        m_runner.reset();
        m_frame.reset();
        QSettings().clear();
        AppFlags::Get() = AppFlags();
    }

    virtual void BeforeOpen() {}

    CTrvDoc m_doc;
    CDiagramDispatcher m_dispatcher{m_doc, nullptr};
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CLongOperation> m_runner;
};
