/*
 * Keeps the page set-up in the application settings and applies it to a QPrinter.
 * ApplyStoredPageSetup reads the margins, paper, orientation and printer name and sets them on the
 * printer. StorePageSetup and KeepPrinterChoice write those values back from a printer. All three
 * share one section and its keys, so whatever either writer stores is what the next
 * ApplyStoredPageSetup call applies. Paper is stored as a code through a five-entry table,
 * orientation as 1 or 2, and margins in twips, which are converted to millimetres for Qt.
 */
#include "app/PrintSetup.h"

#include "app/AppSettings.h"
#include "app/PrintLayout.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"PageSetup"_s;

// Windows paper codes, for the sizes Qt names.
constexpr std::pair<int, QPageSize::PageSizeId> kPaperCodes[] = {
    {1, QPageSize::Letter}, {5, QPageSize::Legal}, {8, QPageSize::A3},
    {9, QPageSize::A4},     {11, QPageSize::A5},
};

// These are the stored defaults: code 9 maps to A4, and orientation 1 means portrait and 2
// landscape.
constexpr int kA4 = 9;
constexpr int kPortrait = 1;
constexpr int kLandscape = 2;

// One inch is 1440 twips and 25.4 mm, so the default 1134 twips becomes about 20.0 mm.
double TwipsToMm(int twips) { return twips * 25.4 / 1440.0; }

int MmToTwips(double mm) { return static_cast<int>(std::lround(mm * 1440.0 / 25.4)); }

} // namespace

// A code that is not in the table reads as A4.
QPageSize::PageSizeId PaperOfCode(int code)
{
    for (const auto& [known, id] : kPaperCodes) {
        if (known == code) {
            return id;
        }
    }
    return QPageSize::A4;
}

// A paper that is not in the table is stored as code 9, so it comes back as A4.
int CodeOfPaper(QPageSize::PageSizeId id)
{
    for (const auto& [code, known] : kPaperCodes) {
        if (known == id) {
            return code;
        }
    }
    return kA4;
}

void ApplyStoredPageSetup(QPrinter& printer)
{
    QSettings settings;
    const QList<int> margins =
        appsettings::ReadIntList(settings, kSection, u"Margin"_s, QList<int>(4, kDefaultMarginTwips));
    printer.setPageSize(
        QPageSize(PaperOfCode(appsettings::ReadInt(settings, kSection, u"PaperSize"_s, kA4))));
    // Any stored value other than 2 is read as portrait.
    printer.setPageOrientation(appsettings::ReadInt(settings, kSection, u"Orientation"_s, kPortrait) ==
                                       kLandscape
                                   ? QPageLayout::Landscape
                                   : QPageLayout::Portrait);
    printer.setPageMargins(
        QMarginsF(TwipsToMm(margins[0]), TwipsToMm(margins[1]), TwipsToMm(margins[2]), TwipsToMm(margins[3])),
        QPageLayout::Millimeter);
    // The printer chosen in the printer set-up, while it is still installed.
    const QString name = appsettings::ReadText(settings, kSection, u"PrinterName"_s);
    // A printer name is applied only when it is set and that printer is still installed; otherwise
    // the printer keeps its default.
    if (!name.isEmpty() && !QPrinterInfo::printerInfo(name).isNull()) {
        printer.setPrinterName(name);
    }
}

void KeepPrinterChoice(const QPrinter& printer)
{
    QSettings settings;
    const QPageLayout layout = printer.pageLayout();
    appsettings::WriteInt(settings, kSection, u"Orientation"_s,
                          layout.orientation() == QPageLayout::Landscape ? kLandscape : kPortrait);
    appsettings::WriteInt(settings, kSection, u"PaperSize"_s, CodeOfPaper(layout.pageSize().id()));
    // Only a native printer's name is stored; a printer writing to a file format leaves any name
    // stored earlier unchanged.
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        appsettings::WriteText(settings, kSection, u"PrinterName"_s, printer.printerName());
    }
}

// Unlike KeepPrinterChoice, this writes the margins and leaves the stored printer name alone.
void StorePageSetup(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    QSettings settings;
    appsettings::WriteIntList(settings, kSection, u"Margin"_s,
                              {MmToTwips(margins.left()), MmToTwips(margins.top()),
                               MmToTwips(margins.right()), MmToTwips(margins.bottom())});
    appsettings::WriteInt(settings, kSection, u"Orientation"_s,
                          layout.orientation() == QPageLayout::Landscape ? kLandscape : kPortrait);
    appsettings::WriteInt(settings, kSection, u"PaperSize"_s, CodeOfPaper(layout.pageSize().id()));
}
