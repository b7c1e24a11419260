/*
 * Reads the drug groups from JSON and refuses the whole text at the first fault. parse checks the
 * document and each group, strings reads a group's name lists, and both report through fail, which
 * throws. shipped runs parse once on the built-in resource and keeps the result for later calls.
 */
#include "core/alerts/drug_groups.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace drug_groups {
namespace {

[[noreturn]] void fail(const QString& why) {
    throw std::runtime_error(QStringLiteral("The drug groups could not be read: %1").arg(why).toStdString());
}

QStringList strings(const QJsonObject& group, const QString& key, const QString& name) {
    // A missing key reads as an empty list, but a JSON null is a value that is not an array and is
    // refused.
    const QJsonValue value = group.value(key);
    if (value.isUndefined()) return {};
    if (!value.isArray()) fail(QStringLiteral("\"%1\" of %2 is not a list").arg(key, name));
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString() || item.toString().trimmed().isEmpty())
            fail(QStringLiteral("\"%1\" of %2 holds an entry that is not a name").arg(key, name));
        out << item.toString().trimmed();
    }
    return out;
}

}  // namespace

std::vector<DrugGroup> parse(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    // object() is empty when the top level is not an object, so such a text also ends at the check
    // below.
    const QJsonValue groups = doc.object().value(QStringLiteral("groups"));
    if (!groups.isArray()) fail(QStringLiteral("there is no list \"groups\""));
    std::vector<DrugGroup> out;
    for (const QJsonValue& value : groups.toArray()) {
        // An entry that is not an object becomes an empty one and fails the name check.
        const QJsonObject group = value.toObject();
        const QString name = group.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) fail(QStringLiteral("a group has no \"name\""));
        out.push_back({name, strings(group, QStringLiteral("also_called"), name),
                       strings(group, QStringLiteral("members"), name)});
        // also_called may be absent; members may not.
        if (out.back().members.isEmpty()) fail(QStringLiteral("%1 has no members").arg(name));
    }
    return out;
}

const std::vector<DrugGroup>& shipped() {
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static const std::vector<DrugGroup> groups = [] {
        QFile file(QStringLiteral(":/alerts/drug_groups.json"));
        if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
        return parse(file.readAll());
    }();
    return groups;
}

}  // namespace drug_groups
