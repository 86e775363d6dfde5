#include "store/OleDate.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

constexpr double kSecondsPerDay = 86400.0;
// The range OLE automation dates allow: 1 January 100 to 31 December 9999.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958466.0;

QDate Epoch() { return {1899, 12, 30}; }

} // namespace

double ToOleDate(const QDateTime& local)
{
    if (!local.isValid()) {
        return 0.0;
    }
    const QDateTime inLocal = local.toLocalTime();
    const auto days = static_cast<double>(Epoch().daysTo(inLocal.date()));
    const double fraction = inLocal.time().msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime FromOleDate(double oleDate)
{
    if (!std::isfinite(oleDate) || oleDate < kMinOleDate || oleDate >= kMaxOleDate) {
        return {};
    }
    const double days = std::trunc(oleDate);
    const double fraction = std::fabs(oleDate - days);
    auto msecs = static_cast<qint64>(std::llround(fraction * kSecondsPerDay * 1000.0));
    QDate date = Epoch().addDays(static_cast<qint64>(days));
    // Rounding can reach midnight of the next day.
    if (msecs >= static_cast<qint64>(kSecondsPerDay) * 1000) {
        msecs = 0;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

double CurrentOleDate()
{
    // localtime_r reads the time zone once per process; QDateTime's local time looks at the zone
    // file again on every call, which showed in every stamped row of a bulk import.
    const std::time_t now = std::time(nullptr);
    // A bulk job stamps thousands of rows within one second; its local time is worked out once.
    thread_local std::time_t cachedSecond = -1;
    thread_local double cachedDate = 0.0;
    if (now == cachedSecond) {
        return cachedDate;
    }
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        return 0.0;
    }
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    cachedDate = static_cast<double>(Epoch().daysTo(date)) + seconds / kSecondsPerDay;
    cachedSecond = now;
    return cachedDate;
}
