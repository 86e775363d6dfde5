#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"
#include "store/RowAccess.h"

using namespace Qt::StringLiterals;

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

QString NewRowProperties(const QString& text, int userId)
{
    Json::Value object = ParseJsonObject(text);
    const double now = CurrentOleDate();
    SetStampKeys(object, Stamp::Created, userId, now);
    SetStampKeys(object, Stamp::Changed, userId, now);
    return WriteStyledJson(object);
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
