#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

// The rules a site's robots.txt gives one crawler (RFC 9309): the groups naming our product
// token, else the "*" groups; the longest matching rule decides, "allow" winning a tie; "*" and a
// final "$" in patterns. A site without rules allows everything.
class CRobotsTxt
{
public:
    // Crawlers need to parse at least this much; more is ignored.
    static constexpr qsizetype kMaxBytes = 500 * 1024;

    static CRobotsTxt AllowAll() { return {}; }

    static CRobotsTxt DisallowAll();

    // productToken is compared without regard to case ("Trelvane").
    static CRobotsTxt Parse(const QByteArray& text, const QString& productToken);

    bool Allows(const QUrl& url) const;

private:
    struct Rule
    {
        QByteArray pattern;
        bool allow = false;
    };

    static bool Matches(const QByteArray& pattern, const QByteArray& path);
    static QByteArray Normalise(const QByteArray& pattern);

    std::vector<Rule> m_rules;
};
