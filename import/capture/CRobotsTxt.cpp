/*
 * Reads a robots.txt file and answers whether a URL may be fetched. ReadGroups splits the first
 * kMaxBytes into groups of consecutive user-agent lines with the allow and disallow rules that
 * follow them; Parse keeps the rules of every group naming the given product token and turns to
 * the "*" groups only when no group names it. Allows then picks, among the rules whose pattern
 * matches the path and query, the longest one, with allow winning a tie.
 */
#include "import/capture/CRobotsTxt.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace {

struct Group
{
    QList<QByteArray> agents;
    QList<std::pair<QByteArray, bool>> rules;
};

// A user-agent line names a product token: letters, "-" and "_" up to anything else.
QByteArray ProductToken(const QByteArray& value)
{
    // "*" counts as a token character so a wildcard line yields "*"; digits and "/" end the token,
    // so "Bot/2.1" gives "bot".
    qsizetype end = 0;
    while (end < value.size()) {
        const char c = value[end];
        const bool token =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '*';
        if (!token) {
            break;
        }
        ++end;
    }
    return value.left(end).toLower();
}

std::vector<Group> ReadGroups(const QByteArray& text)
{
    std::vector<Group> groups;
    bool inAgents = false;
    for (QByteArray line : text.left(CRobotsTxt::kMaxBytes).split('\n')) {
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0) {
            line.truncate(hash);
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        const QByteArray key = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Lines with other keys neither start a group nor end a run of user-agent lines.
        if (key == "user-agent") {
            // Consecutive user-agent lines share one group; a user-agent line after a rule starts
            // a new group.
            if (!inAgents) {
                groups.emplace_back();
                inAgents = true;
            }
            groups.back().agents.push_back(ProductToken(value));
        } else if (key == "allow" || key == "disallow") {
            inAgents = false;
            // Rules before any user-agent line belong to no group.
            if (!groups.empty() && !value.isEmpty()) {
                // An empty value, as in "Disallow:", adds no rule and so leaves everything
                // allowed.
                groups.back().rules.push_back({value, key == "allow"});
            }
        }
    }
    return groups;
}

} // namespace

CRobotsTxt CRobotsTxt::DisallowAll()
{
    CRobotsTxt robots;
    // This single rule matches every path, and Allows still permits "/robots.txt" itself.
    robots.m_rules.push_back({"/", false});
    return robots;
}

// Decodes the pattern and re-encodes it with the listed characters kept literal, so "%c3%a9"
// becomes "%C3%A9" and a space becomes "%20", the form Allows builds the path in.
QByteArray CRobotsTxt::Normalise(const QByteArray& pattern)
{
    // The path of a URL is percent-encoded in upper case; rules are brought to the same form.
    return QUrl::toPercentEncoding(QString::fromUtf8(QUrl::fromPercentEncoding(pattern).toUtf8()),
                                   "/*$?=&;:@!,'()+~[]");
}

CRobotsTxt CRobotsTxt::Parse(const QByteArray& text, const QString& productToken)
{
    const std::vector<Group> groups = ReadGroups(text);
    const QByteArray ours = productToken.toLower().toUtf8();
    CRobotsTxt robots;
    // The product token is tried first; the "*" groups are the fallback.
    for (const QByteArray& wanted : {ours, QByteArray("*")}) {
        for (const Group& group : groups) {
            if (!group.agents.contains(wanted)) {
                continue;
            }
            for (const auto& [pattern, allow] : group.rules) {
                robots.m_rules.push_back({Normalise(pattern), allow});
            }
        }
        // Once named groups supplied rules, the "*" groups are not read.
        if (!robots.m_rules.empty()) {
            break;
        }
        // A group for us without rules still means: everything allowed, the "*" group not used.
        const bool named = std::any_of(groups.begin(), groups.end(),
                                       [&](const Group& g) { return g.agents.contains(wanted); });
        if (named) {
            break;
        }
    }
    return robots;
}

bool CRobotsTxt::Matches(const QByteArray& pattern, const QByteArray& path)
{
    // Glob with "*" by the usual back-tracking to the last star: linear for patterns with one
    // star, never exponential.
    qsizetype p = 0;
    qsizetype s = 0;
    qsizetype star = -1;
    qsizetype starS = 0;
    // A trailing "$" ties the match to the end of the path; without it the pattern need only match
    // a prefix.
    const bool anchored = pattern.endsWith('$');
    const qsizetype plen = anchored ? pattern.size() - 1 : pattern.size();
    while (s < path.size()) {
        if (p < plen && pattern[p] == '*') {
            star = p++;
            starS = s;
        } else if (p < plen && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (p == plen && !anchored) {
            return true;
        } else if (star >= 0) {
            // On a mismatch after a star, the star takes one more path character and matching
            // resumes just after it.
            p = star + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "/a*" matches "/a".
    while (p < plen && pattern[p] == '*') {
        ++p;
    }
    return p == plen;
}

bool CRobotsTxt::Allows(const QUrl& url) const
{
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty()) {
        path = "/";
    }
    // Reading robots.txt itself is never refused.
    if (path == "/robots.txt") {
        return true;
    }
    if (url.hasQuery()) {
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    qsizetype best = -1;
    bool allowed = true;
    for (const Rule& rule : m_rules) {
        const qsizetype length = rule.pattern.size();
        // Rules shorter than the best match so far are skipped; length is that of the normalised
        // pattern, "*" and "$" included.
        if (length < best || !Matches(rule.pattern, path)) {
            continue;
        }
        if (length > best) {
            allowed = rule.allow;
        } else {
            // Among matching rules of equal length, allow wins if any of them allows.
            allowed = allowed || rule.allow;
        }
        best = length;
    }
    return allowed;
}
