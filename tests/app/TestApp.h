#pragma once

#include <QApplication>
#include <QString>
#include <QVariant>

class CBrowserView;

// The one application object of the test binary, ready for the web engine (no GPU, no sandbox
// for root) and with settings and folders of its own.
QApplication& TestApp();

// Runs script in the view's page and waits for its result (an invalid value after 10 s).
QVariant RunInPage(CBrowserView& view, const QString& script);
