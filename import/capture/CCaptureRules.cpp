/*
 * Turns typed start addresses into URLs, keeps the site filter as a list of normalized host names,
 * and sorts IPv4 and IPv6 addresses into public, loopback, private, link-local and other. StartUrl
 * and AddSite build the filter from the user's input, and Allows then checks each later URL
 * against it by comparing hosts normalized by SiteHost. Classify works on a socket address that
 * the connection layer hands over, and ClassifyHost works on a literal host string. Both give an
 * IPv4-mapped IPv6 address the class of its embedded IPv4 address.
 */
#include "import/capture/CCaptureRules.h"

#include "import/capture/CHtmlLinkParser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

QUrl CCaptureRules::StartUrl(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    const QString lower = text.toLower();
    if (!lower.startsWith(u"http://"_s) && !lower.startsWith(u"https://"_s)) {
        // Any other scheme ("file:", "ftp:") is refused rather than made into a host name.
        if (text.contains(u"://"_s)) {
            return {};
        }
        text.prepend(u"http://"_s);
    }
    return CHtmlLinkParser::CleanHttpUrl(QUrl(text, QUrl::TolerantMode));
}

QString CCaptureRules::SiteHost(const QString& host)
{
    QString site = host.toLower();
    if (site.endsWith(u'.')) {
        site.chop(1);
    }
    if (site.startsWith(u"www."_s)) {
        site.remove(0, 4);
    }
    return site;
}

void CCaptureRules::AddSite(const QUrl& start)
{
    const QString host = SiteHost(start.host());
    // Empty hosts and duplicates are skipped, so each normalized host is in the list once.
    if (!host.isEmpty() && std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) {
        m_hosts.push_back(host);
    }
}

bool CCaptureRules::Allows(const QUrl& url) const
{
    // A non-http address is refused even when no site was added. An empty filter only waives the
    // host check.
    if (CHtmlLinkParser::CleanHttpUrl(url).isEmpty()) {
        return false;
    }
    if (m_hosts.empty()) {
        return true;
    }
    const QString host = SiteHost(url.host());
    return std::find(m_hosts.begin(), m_hosts.end(), host) != m_hosts.end();
}

namespace {

using AC = CCaptureRules::AddressClass;

// Expects the address in host byte order, as Classify and ClassifyHost pass it after ntohl. The
// top byte and the masked prefixes are tested in turn, and the first match decides.
AC ClassifyV4(quint32 ip)
{
    const quint32 a = ip >> 24;
    if (a == 127) {
        return AC::Loopback;
    }
    if ((ip & 0xFFFF0000U) == 0xA9FE0000U) {
        return AC::LinkLocal;
    }
    if (a == 10 || (ip & 0xFFF00000U) == 0xAC100000U || (ip & 0xFFFF0000U) == 0xC0A80000U) {
        return AC::Private;
    }
    // 0/8 this network, 100.64/10 shared (carrier NAT), 224/4 multicast and above.
    if (a == 0 || (ip & 0xFFC00000U) == 0x64400000U || a >= 224) {
        return AC::Other;
    }
    return AC::Public;
}

// Takes the 16 raw address bytes in network order.
AC ClassifyV6(const unsigned char* b)
{
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // A mapped address takes the class of its embedded IPv4 address, so a mapped loopback address
    // counts as Loopback rather than Public.
    if (std::equal(b, b + 12, kMappedPrefix)) {
        return ClassifyV4(quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 | b[15]);
    }
    // The first 15 bytes are tested together. The last byte then separates the loopback address
    // ::1 from the unspecified address ::.
    const bool zeroTo14 = std::all_of(b, b + 15, [](unsigned char c) { return c == 0; });
    if (zeroTo14 && b[15] == 1) {
        return AC::Loopback;
    }
    if (zeroTo14 && b[15] == 0) {
        return AC::Other;
    }
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) {
        return AC::LinkLocal;
    }
    if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)) {
        return AC::Private;
    }
    // A first byte of all ones marks multicast, which is never a site to fetch.
    if (b[0] == 0xFF) {
        return AC::Other;
    }
    return AC::Public;
}

} // namespace

// A null pointer, or any family other than IPv4 and IPv6, yields Other. The crawler refuses that
// class unless a start address reached it.
CCaptureRules::AddressClass CCaptureRules::Classify(const sockaddr* address)
{
    if (!address) {
        return AddressClass::Other;
    }
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        // s_addr is in network byte order, and ntohl converts it to the order ClassifyV4 expects.
        return ClassifyV4(ntohl(in->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return ClassifyV6(in6->sin6_addr.s6_addr);
    }
    return AddressClass::Other;
}

CCaptureRules::AddressClass CCaptureRules::ClassifyHost(const QString& host)
{
    QString text = host;
    // The brackets around an IPv6 host in a URL are stripped so that inet_pton can parse it.
    if (text.startsWith(u'[') && text.endsWith(u']')) {
        text = text.mid(1, text.size() - 2);
    }
    // toLatin1 replaces characters outside Latin-1 with '?'. inet_pton rejects those, so such
    // hosts fall through to the name check.
    const QByteArray ascii = text.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, ascii.constData(), &v4) == 1) {
        return ClassifyV4(ntohl(v4.s_addr));
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, ascii.constData(), &v6) == 1) {
        return ClassifyV6(v6.s6_addr);
    }
    // A name is not resolved here, so any name other than localhost counts as Public. The address
    // it resolves to is classified again by Classify when a socket opens.
    return text.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ? AddressClass::Loopback
                                                                  : AddressClass::Public;
}
