#pragma once

#include <QApplication>

// The one application object of the test binary, ready for the web engine (no GPU, no sandbox
// for root) and with settings and folders of its own.
QApplication& TestApp();
