/*
 * Checks that each source file's quoted includes reach only folders its layer row allows.
 * LayerRules holds a fixed table from each folder to the folders it names directly, and AllowedFor
 * widens one row into its transitive closure. CheckIncludes takes the file's folder from the first
 * component of its path and scans the text line by line. It reports each quoted include whose
 * first component is a folder of the tree but lies outside that closure.
 */
#include "tests/layers/IncludeLayers.h"

#include <regex>
#include <sstream>

const std::map<std::string, std::set<std::string>>& LayerRules()
{
    // A function-local static, built once on first use. Each row lists only direct neighbours, and
    // AllowedFor adds the rest; every folder named in a row is also a key.
    static const std::map<std::string, std::set<std::string>> kRules = {
        {"common", {}},
        {"text", {"common"}},
        {"extract", {"common", "text"}},
        {"store", {"common", "text"}},
        {"import", {"store", "text", "extract"}},
        {"document", {"store", "import"}},
        {"diagram", {"document"}},
        {"app", {"common", "text", "extract", "store", "import", "document", "diagram"}},
        {"cli", {"document", "diagram"}},
        {"server", {"document", "diagram"}},
    };
    return kRules;
}

std::set<std::string> AllowedFor(const std::string& folder)
{
    const auto& rules = LayerRules();
    // Unknown folders get an empty set. CheckIncludes returns before calling this for them, so
    // from there only table folders arrive.
    if (!rules.contains(folder)) {
        return {};
    }
    // A worklist walk seeded with the folder itself, so a folder may always include itself.
    // insert().second is true only on first sight, so each folder is expanded once. Example:
    // diagram gives document, then store and import, then common, text and extract.
    std::set<std::string> allowed{folder};
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        // at() would throw for a name with no row; every folder pushed here comes from a row, and
        // each such name is a table key.
        for (const std::string& below : rules.at(next)) {
            if (allowed.insert(below).second) {
                pending.push_back(below);
            }
        }
    }
    return allowed;
}

std::string LayerViolation::Describe() const
{
    return file + ":" + std::to_string(line) + ": includes \"" + included + "\", which its folder may not";
}

std::vector<LayerViolation> CheckIncludes(const std::string& file, const std::string& text)
{
    std::vector<LayerViolation> violations;
    // With no '/', find gives npos and substr keeps the whole path. Such a name, and prefixes like
    // "tests", are not table keys, so those files report nothing.
    const std::string folder = file.substr(0, file.find('/'));
    const auto& rules = LayerRules();
    if (!rules.contains(folder)) {
        return violations;
    }
    const std::set<std::string> allowed = AllowedFor(folder);
    // Matches only quoted includes with at least one '/'. Group 1 is the first component and group
    // 2 is the rest. Spaces around '#' are allowed, while angle-bracket includes and slash-less
    // names like "sqlite3.h" never match.
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"/]+)/([^"]*)")re");
    std::istringstream lines(text);
    std::string line;
    // Counted from 1 so reports name editor line numbers.
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::smatch match;
        if (!std::regex_search(line, match, kInclude)) {
            continue;
        }
        const std::string target = match[1].str();
        // Only the tree's own folders are layers; a quoted library header is none of ours.
        const bool ours =
            rules.contains(target) || target == "tests" || target == "bench" || target == "fuzz";
        // tests, bench and fuzz are never in any closure, so a layer folder including them is
        // always reported.
        if (ours && !allowed.contains(target)) {
            violations.push_back({file, number, target + "/" + match[2].str()});
        }
    }
    return violations;
}
