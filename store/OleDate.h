#pragma once

#include <QDateTime>

// OLE automation dates: days since 30 December 1899 (local time), the fraction being the time of
// day. Before that day the whole days count negative while the fraction still counts forward,
// so -1.25 is 29 December 1899, 06:00. Stored in the stamps "crd" and "lmd" of Properties.

// 0 for an invalid date and time.
double ToOleDate(const QDateTime& local);
// An invalid QDateTime for values that are not finite or lie outside the years 100 to 9999.
QDateTime FromOleDate(double oleDate);
// The local clock, to the second, as an OLE automation date.
double CurrentOleDate();
