/*
 * Runs the include checker over the checked-out tree and over small fixed cases. The first test
 * walks each table folder that exists under the repository root and reads every .cpp and .h file.
 * It passes the file's root-relative path and text to CheckIncludes and raises one failure per
 * violation. The second test compares violation counts for hand-written file names and texts, and
 * checks the exact Describe line.
 */
#include "tests/layers/IncludeLayers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    // Binary mode keeps bytes as they are, so a line keeps any trailing carriage return. The
    // include pattern stops at the closing quote and is not affected by it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LayerTest, EveryIncludeOfTheTreeKeepsToItsFoldersRow)
{
    // Two parent_path steps up from the build-given directory. Both the folder walk and the
    // relative paths handed to CheckIncludes depend on this landing on the repository root.
    const fs::path root = fs::path(TRELVANE_TEST_SOURCE_DIR).parent_path().parent_path();
    std::vector<LayerViolation> violations;
    int files = 0;
    for (const auto& [folder, below] : LayerRules()) {
        // Table folders missing from the checkout are skipped rather than failing.
        if (!fs::is_directory(root / folder)) {
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(root / folder);
             it != fs::recursive_directory_iterator(); ++it) {
            // The page's npm libraries are not ours.
            if (it->is_directory() && it->path().filename() == "node_modules") {
                // Stops the iterator from descending into that directory; continue alone would
                // still walk it.
                it.disable_recursion_pending();
                continue;
            }
            const std::string ext = it->path().extension().string();
            if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) {
                continue;
            }
            // Guards against a wrong root. Then every folder would be skipped and no violation
            // could show, and the check below turns that into a failure.
            ++files;
            // generic_string uses '/' on every platform, which CheckIncludes splits on to find the
            // folder.
            const std::string relative = fs::relative(it->path(), root).generic_string();
            for (LayerViolation& v : CheckIncludes(relative, ReadText(it->path()))) {
                violations.push_back(std::move(v));
            }
        }
    }
    EXPECT_GT(files, 50);
    for (const LayerViolation& v : violations) {
        // One failure per violation, so a run lists all of them rather than stopping at the first.
        ADD_FAILURE() << v.Describe();
    }
}

struct IncludeCase
{
    const char* file;
    const char* text;
    int violations;
};

TEST(LayerTest, TheRowsAllowDownwardsAndRefuseUpwards)
{
    // Each case gives a path, an include text and the expected number of violations. A leading
    // "tests" folder is outside the table and may include anything.
    const IncludeCase cases[] = {
        {"store/CKnowledgeDB.cpp", "#include \"document/CTrvDoc.h\"\n", 1},
        {"store/CKnowledgeDB.cpp", "#include \"common/StringIds.h\"\n#include \"store/CSQLiteDB.h\"\n", 0},
        {"store/CKnowledgeDB.cpp", "#include \"import/csv/CCsvExchange.h\"\n", 1},
        {"text/CCsvImport.cpp", "#include \"store/CSQLiteDB.h\"\n", 1},
        {"diagram/X.cpp", "#include \"app/CMainFrame.h\"\n", 1},
        // Transitively below: the diagram may use the store through the document.
        {"diagram/X.cpp", "  #  include \"store/CKnowledgeDB.h\"\n", 0},
        {"cli/X.cpp", "#include \"server/CPageServer.h\"\n", 1},
        {"common/X.cpp", "#include \"text/CTextDecoder.h\"\n", 1},
        // Library headers in quotes and files without a folder are not layers.
        {"store/X.cpp", "#include \"json/value.h\"\n#include \"sqlite3.h\"\n", 0},
        // Tests may include anything.
        {"tests/store/X.cpp", "#include \"app/CMainFrame.h\"\n", 0},
    };
    for (const IncludeCase& c : cases) {
        EXPECT_EQ(static_cast<int>(CheckIncludes(c.file, c.text).size()), c.violations)
            << c.file << " " << c.text;
    }
    const auto v = CheckIncludes("store/A.cpp", "// first\n#include \"document/CTrvDoc.h\"\n");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].Describe(), "store/A.cpp:2: includes \"document/CTrvDoc.h\", which its folder may not");
}

} // namespace
