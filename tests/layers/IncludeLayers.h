#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// The folders of the tree and the folders each may include from, as the README's layer table
// states them. A folder may always include itself; what a folder may include, its includers may
// include too.
const std::map<std::string, std::set<std::string>>& LayerRules();

// Everything a folder may include: itself and the closure of its row. Folders outside the table
// (tests, benchmarks, fuzz targets) may include anything and answer an empty set.
std::set<std::string> AllowedFor(const std::string& folder);

struct LayerViolation
{
    std::string file; // relative to the repository
    int line = 0;
    std::string included;

    std::string Describe() const;
};

// The includes of one file's text that break its folder's row; `file` is the path below the
// repository, so its first component is the folder.
std::vector<LayerViolation> CheckIncludes(const std::string& file, const std::string& text);
