// Any bytes as a downloaded page: decoded with any header charset, parsed for links and frames,
// and robots.txt rules read from the same bytes. Nothing may crash or hang.
#include "import/capture/CHtmlLinkParser.h"
#include "import/capture/CRobotsTxt.h"
#include "import/capture/PageText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString html = DecodePage(bytes, bytes.left(40));
    const ParsedPage page =
        CHtmlLinkParser::Parse(html, QUrl(QStringLiteral("http://site.test/dir/page.html")));
    const CRobotsTxt robots = CRobotsTxt::Parse(bytes, QStringLiteral("Trelvane"));
    for (const PageLink& link : page.links) {
        robots.Allows(link.url);
    }
    return 0;
}
