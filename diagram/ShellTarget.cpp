#include "diagram/ShellTarget.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

ShellTarget LocalFile(const QString& path, const QSet<QString>& extracted)
{
    const QString clean = QDir::cleanPath(path);
    ShellTarget target;
    target.kind = extracted.contains(clean) ? ShellTarget::Kind::Open : ShellTarget::Kind::Ask;
    target.url = QUrl::fromLocalFile(clean);
    target.shown = clean;
    return target;
}

} // namespace

ShellTarget ClassifyShellTarget(const QString& text, const QSet<QString>& extracted)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    if (trimmed.startsWith(u'/')) {
        return LocalFile(trimmed, extracted);
    }
    // Links typed without a scheme name a web site far more often than a file.
    if (trimmed.startsWith(u"www."_s, Qt::CaseInsensitive)) {
        const QUrl url(u"http://"_s + trimmed, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() ? ShellTarget{ShellTarget::Kind::Open, url, trimmed}
                                                      : ShellTarget{};
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // No scheme is a relative path, which names no definite file; one letter is a drive of
    // another system ("C:\...").
    if (!url.isValid() || scheme.size() < 2) {
        return {};
    }
    if (scheme == u"file"_s) {
        // Only files of this machine: a host name would make it a share of another one.
        if (!url.host().isEmpty() && url.host() != u"localhost"_s) {
            return {ShellTarget::Kind::Ask, url, trimmed};
        }
        const QString path = url.toLocalFile();
        return path.startsWith(u'/') ? LocalFile(path, extracted) : ShellTarget{};
    }
    if ((scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty()) {
        return {ShellTarget::Kind::Open, url, trimmed};
    }
    if (scheme == u"mailto"_s && !url.path().isEmpty()) {
        return {ShellTarget::Kind::Open, url, trimmed};
    }
    // Other schemes go to whatever program registered them, which may run what the address says.
    return {ShellTarget::Kind::Ask, url, trimmed};
}
