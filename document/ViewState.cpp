/*
 * Converts a ViewState to and from its JSON record. Writing adds a view's focus keys only when
 * that view is focused. Reading accepts any text: a key that is missing or not an integer becomes
 * -1, and each view's focused flag comes from whether its first key is present.
 */
#include "document/ViewState.h"

#include "store/JsonText.h"

#include <exception>

namespace {

// The key is looked up with an explicit end pointer. present is false both for a missing key and
// for a non-integer value, so {"ilfi": "5"} gives -1 and unfocused.
int IntOf(const Json::Value& object, const char* key, bool* present = nullptr)
{
    const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
    const bool found = value && value->isInt();
    if (present) {
        *present = found;
    }
    return found ? value->asInt() : -1;
}

Json::Value ParseObject(const QString& text)
{
    try {
        Json::Value value = ParseJsonText(text);
        // Valid JSON that is not an object, such as an array, also becomes the empty object, so
        // every lookup then gives -1.
        return value.isObject() ? value : Json::Value(Json::objectValue);
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its limit; such a record restores nothing.
        return Json::Value(Json::objectValue);
    }
}

} // namespace

QString ViewState::ToJsonText() const
{
    Json::Value json(Json::objectValue);
    json["ri"] = rootItem;
    if (itemListFocused) {
        json["ilfi"] = itemListItem;
        json["ilfa"] = itemListAttachment;
    }
    if (relationViewFocused) {
        json["rfi"] = relationViewItem;
        json["rfr"] = relationViewRelation;
        json["rfa"] = relationViewAttachment;
    }
    if (repositoryFocused) {
        json["repfr"] = repositoryRecord;
    }
    // The property keys are written even when they are -1.
    json["pfi"] = propertyItem;
    json["pfr"] = propertyRelation;
    json["pfrec"] = propertyRecord;
    return WriteStyledJson(json);
}

ViewState ViewState::FromJsonText(const QString& text)
{
    const Json::Value json = ParseObject(text);
    ViewState state;
    state.rootItem = IntOf(json, "ri");
    // Only "ilfi" sets the focus flag. "ilfa" without it is still read, but the view stays
    // unfocused.
    state.itemListItem = IntOf(json, "ilfi", &state.itemListFocused);
    state.itemListAttachment = IntOf(json, "ilfa");
    state.relationViewItem = IntOf(json, "rfi", &state.relationViewFocused);
    state.relationViewRelation = IntOf(json, "rfr");
    state.relationViewAttachment = IntOf(json, "rfa");
    state.repositoryRecord = IntOf(json, "repfr", &state.repositoryFocused);
    state.propertyItem = IntOf(json, "pfi");
    state.propertyRelation = IntOf(json, "pfr");
    state.propertyRecord = IntOf(json, "pfrec");
    return state;
}
