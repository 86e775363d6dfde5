#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace csvjson {

// The members an import reads from a JSON cell, in its object and in its "Template" object.
enum class CellKey : std::uint8_t {
    BackRelName,
    Description,
    DirectLinkURL,
    Name,
    Properties,
    SequenceFrom,
    SequenceTo,
    TemplateName,
    URI,
    URIFrom,
    URITo,
    VisibleUpToLevel,
};

inline constexpr int kCellKeys = 12;

// One object of a cell: each member's text when it is a string, its number when it is an int.
class CCellMembers
{
public:
    // As csvjson::String() reads a Json::Value: empty unless the member is a string.
    const QString& String(CellKey key) const;

    // As csvjson::Int(): the fallback unless the member is an int.
    int Int(CellKey key, int fallback) const;

    void Clear() { m_kinds.fill(Kind::None); }

    void SetString(CellKey key, QString text);
    void SetInt(CellKey key, int number);

    // A member of another type (or null), which reads as missing.
    void SetOther(CellKey key) { m_kinds[Index(key)] = Kind::None; }

    bool operator==(const CCellMembers& other) const;

private:
    enum class Kind : std::uint8_t { None, String, Int };

    static size_t Index(CellKey key) { return static_cast<size_t>(key); }

    std::array<QString, kCellKeys> m_strings;
    std::array<int, kCellKeys> m_ints{};
    std::array<Kind, kCellKeys> m_kinds{};
};

// Reads the JSON cells of an import, with the members ParseCell(), String(), Int() and Object()
// would give: a cell that is empty, does not parse or holds no object has no members. The cells
// an export writes (one object, string and int members, a "Template" object) are read straight
// from their text. Any other cell (comments, arrays, numbers that are not plain ints, escapes in
// keys, characters beyond the basic plane, text after the object) goes to the JSON library, so
// every cell reads as the library reads it. One reader serves a whole import.
class CCellReader
{
public:
    void Read(QStringView cell);

    const CCellMembers& Members() const { return m_members; }

    // Null unless the cell's "Template" member is an object.
    const CCellMembers* Template() const { return m_hasTemplate ? &m_template : nullptr; }

    // Each way alone, for comparing them. ReadQuickly() returns false for a cell it leaves to the
    // library; the members are then unspecified.
    bool ReadQuickly(QStringView cell);
    void ReadWithLibrary(QStringView cell);

private:
    void Clear();

    CCellMembers m_members;
    CCellMembers m_template;
    bool m_hasTemplate = false;
};

// True when an insert would keep nothing of a Properties text but the stamps it writes anew: the
// text is a JSON object whose members are only the creation and change stamps ("crd", "cru",
// "lmd", "lmu"), as an export writes them for rows without Properties of their own. An empty
// text then gives the same row without a parse. False wherever that is not plain from the text.
bool HoldsOnlyStamps(QStringView properties);

} // namespace csvjson
