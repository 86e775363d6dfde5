// Any bytes through decoding, parsing, writing and reading again: nothing may crash or hang.
#include "text/CCsvExport.h"
#include "text/CCsvImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCsvImport reader;
    reader.SetData(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    reader.Parse();
    CCsvExport writer;
    writer.SetSeparator(u';');
    for (const QStringList& row : reader.Rows()) {
        writer.AddRow(row);
    }
    CCsvImport again;
    again.SetText(writer.Text());
    again.Parse();
    return 0;
}
