// Any bytes as HTML and as RTF, and the text through the relevant-word index: nothing may crash or
// hang.
#include "text/CDocMan.h"
#include "text/CHtmlToText.h"
#include "text/CRtfToText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString html = CHtmlToText::DecodeFile(bytes);
    QString title;
    const QString text = CHtmlToText::Convert(html, false, &title);
    const QString rtf = CRtfToText::Convert(bytes);
    CDocMan index(WordLanguage::German);
    index.AddDocument(text);
    index.AddDocument(rtf);
    index.SummariseWords();
    index.Correlate();
    index.Evaluate(0);
    index.Evaluate(1);
    return 0;
}
