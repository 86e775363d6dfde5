#pragma once

#include <QPageSize>

class QPrinter;

// The page set-up kept in the settings ("PageSetup": "Margin" in twips, "Orientation" 1 or 2,
// "PaperSize" as a Windows paper code), applied to every printer the program uses.
void ApplyStoredPageSetup(QPrinter& printer);
// The printer set-up's choice: orientation, paper and the printer itself (by name, outside the
// Windows settings), applied by ApplyStoredPageSetup from then on.
void KeepPrinterChoice(const QPrinter& printer);
// Stores the printer's margins, orientation and paper.
void StorePageSetup(const QPrinter& printer);

QPageSize::PageSizeId PaperOfCode(int code);
int CodeOfPaper(QPageSize::PageSizeId id);
