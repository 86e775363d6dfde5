#pragma once

#include "store/JsonText.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <json/value.h>
#include <json/writer.h>

// Files and dumps shared by the tests of the importers.

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A Properties object on one line without the four stamp keys, whose dates and users differ
// between runs.
inline QString WithoutStamps(Json::Value json)
{
    for (const char* stamp : {"cru", "crd", "lmu", "lmd"}) {
        json.removeMember(stamp);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return QString::fromStdString(Json::writeString(builder, json));
}

// The same for a Properties text; a text that is not an object stays as it is.
inline QString WithoutStamps(const QString& propertiesText)
{
    const Json::Value json = ParseJsonText(propertiesText);
    return json.isObject() ? WithoutStamps(json) : propertiesText;
}
