#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

struct sockaddr;

// Which addresses a capture run may fetch. The site filter compares parsed hosts (a leading
// "www." ignored on both sides), never address prefixes, so "host.evil.net" is not "host".
class CCaptureRules
{
public:
    // Where an address points; private, loopback, link-local and the like are not the internet.
    enum class AddressClass { Public, Loopback, Private, LinkLocal, Other };

    // A typed start address: trimmed, "http://" put in front when it names no scheme. Empty when
    // what remains is not an http or https address with a host.
    static QUrl StartUrl(const QString& typed);

    // Adds the host of a start address to the site filter.
    void AddSite(const QUrl& start);

    bool HasSites() const { return !m_hosts.empty(); }

    // True for an http or https address on one of the sites (any site when none was added).
    bool Allows(const QUrl& url) const;

    static QString SiteHost(const QString& host);
    static AddressClass Classify(const sockaddr* address);
    // Classifies a literal IPv4 or IPv6 address; Public for a host name.
    static AddressClass ClassifyHost(const QString& host);

private:
    std::vector<QString> m_hosts;
};
