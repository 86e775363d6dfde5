// The JSON cells of an exchange import: wherever the quick reading takes a cell, it must give the
// members the JSON library gives.
#include "import/csv/CCellReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString cell = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    csvjson::CCellReader quick;
    if (!quick.ReadQuickly(cell)) {
        return 0;
    }
    csvjson::CCellReader library;
    library.ReadWithLibrary(cell);
    const bool sameTemplate = (quick.Template() == nullptr) == (library.Template() == nullptr) &&
                              (!quick.Template() || *quick.Template() == *library.Template());
    if (!(quick.Members() == library.Members()) || !sameTemplate) {
        std::abort();
    }
    return 0;
}
