#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"
#include "store/RowAccess.h"

#include <json/writer.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The writer's text of a stamp time, which stays the same for every row of one second. A job that
// writes rows it met seconds earlier stamps them with a few times at once, so a few are kept.
const std::string& OleDateText(double oleDate)
{
    struct Recent
    {
        // Compared bit for bit: 0.0 and -0.0 are equal but written differently.
        std::uint64_t bits = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
        std::string text = Json::valueToString(std::numeric_limits<double>::quiet_NaN());
    };

    thread_local std::array<Recent, 4> recent;
    thread_local size_t next = 0;
    const auto bits = std::bit_cast<std::uint64_t>(oleDate);
    for (const Recent& entry : recent) {
        if (entry.bits == bits) {
            return entry.text;
        }
    }
    Recent& entry = recent[next];
    next = (next + 1) % recent.size();
    entry.text = Json::valueToString(oleDate);
    entry.bits = bits;
    return entry.text;
}

constexpr size_t kRecentPropertiesTexts = 8;
// Longer texts are a row's own data, which hardly comes again.
constexpr qsizetype kLongestRecentText = 256;

} // namespace

namespace rowaccess {

const PropertiesAccess kItemProperties{&CKnowledgeDB::GetItemProperties, &CKnowledgeDB::SetItemProperties};
const PropertiesAccess kItemTemplateProperties{&CKnowledgeDB::GetItemTemplateProperties,
                                               &CKnowledgeDB::SetItemTemplateProperties};
const PropertiesAccess kRelationProperties{&CKnowledgeDB::GetRelationProperties,
                                           &CKnowledgeDB::SetRelationProperties};
const PropertiesAccess kRelationTemplateProperties{&CKnowledgeDB::GetRelationTemplateProperties,
                                                   &CKnowledgeDB::SetRelationTemplateProperties};

void SetStampKeys(Json::Value& object, Stamp which, int userId, double oleDate)
{
    const bool created = which == Stamp::Created;
    object[created ? "cru" : "lmu"] = Json::Value(userId);
    object[created ? "crd" : "lmd"] = Json::Value(oleDate);
}

std::string NewRowPropertiesUtf8(const QString& text, int userId, double oleDate)
{
    // Most rows come without Properties of their own; their text is the four stamps in the
    // writer's key order, which needs neither a parse nor a JSON value.
    if (IsBlankJsonText(text)) {
        return NewRowPropertiesUtf8({}, userId, oleDate, oleDate);
    }

    // Importers give many rows the same few texts (a relation's kind): within one second each
    // comes out the same, so a few recent results spare the parse and the styled write.
    struct Recent
    {
        QString text;
        int userId = 0;
        std::uint64_t dateBits = 0;
        std::string out;
    };

    thread_local std::array<Recent, kRecentPropertiesTexts> recent;
    thread_local size_t next = 0;
    const auto dateBits = std::bit_cast<std::uint64_t>(oleDate);
    for (const Recent& entry : recent) {
        if (entry.dateBits == dateBits && entry.userId == userId && !entry.out.empty() &&
            entry.text == text) {
            return entry.out;
        }
    }
    Json::Value object = ParseJsonObject(text);
    SetStampKeys(object, Stamp::Created, userId, oleDate);
    SetStampKeys(object, Stamp::Changed, userId, oleDate);
    if (text.size() > kLongestRecentText) {
        return WriteStyledJsonUtf8(object);
    }
    Recent& entry = recent[next];
    next = (next + 1) % recent.size();
    entry = {text, userId, dateBits, WriteStyledJsonUtf8(object)};
    return entry.out;
}

std::string NewRowPropertiesUtf8(const QString& text, int userId, double created, double changed)
{
    if (!IsBlankJsonText(text)) {
        Json::Value object = ParseJsonObject(text);
        SetStampKeys(object, Stamp::Created, userId, created);
        SetStampKeys(object, Stamp::Changed, userId, changed);
        return WriteStyledJsonUtf8(object);
    }
    // Copied when the times differ: the second look-up may take the cache's place of the first.
    const bool oneTime = std::bit_cast<std::uint64_t>(created) == std::bit_cast<std::uint64_t>(changed);
    const std::string createdCopy = oneTime ? std::string() : OleDateText(created);
    const std::string& changedText = OleDateText(changed);
    const std::string& createdShown = oneTime ? changedText : createdCopy;
    const std::string user = Json::valueToString(static_cast<Json::LargestInt>(userId));
    std::string out;
    out.reserve(72 + createdShown.size() + changedText.size() + 2 * user.size());
    out.append("{\n   \"crd\" : ").append(createdShown);
    out.append(",\n   \"cru\" : ").append(user);
    out.append(",\n   \"lmd\" : ").append(changedText);
    out.append(",\n   \"lmu\" : ").append(user);
    out.append("\n}");
    return out;
}

QString NewRowProperties(const QString& text, int userId)
{
    return QString::fromStdString(NewRowPropertiesUtf8(text, userId, CurrentOleDate()));
}

bool StampRow(CKnowledgeDB& db, const PropertiesAccess& access, int key, Stamp which)
{
    Json::Value object;
    if (!(db.*access.get)(key, object)) {
        return false;
    }
    if (!object.isObject()) {
        object = Json::Value(Json::objectValue);
    }
    SetStampKeys(object, which, db.CurrentUser(), CurrentOleDate());
    return (db.*access.set)(key, object);
}

bool SetOneProperty(CKnowledgeDB& db, const PropertiesAccess& access, int key, const QString& name,
                    const Json::Value& value)
{
    Json::Value object;
    if (!(db.*access.get)(key, object)) {
        return false;
    }
    if (!object.isObject()) {
        object = Json::Value(Json::objectValue);
    }
    object[name.toStdString()] = value;
    return (db.*access.set)(key, object) && StampRow(db, access, key, Stamp::Changed);
}

} // namespace rowaccess
