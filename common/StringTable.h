#pragma once

#include <QString>

// The German text of a string resource by its number; empty for an unknown number. The table is
// compiled into the program and read once, on first use.
QString LoadString(int id);
