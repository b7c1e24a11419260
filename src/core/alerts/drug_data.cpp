/*
 * Turns the two JSON texts of drug knowledge into one Data value and refuses a malformed text by
 * throwing. parse reads the groups document section by section and then the brands document, using
 * small helpers that check the form of a value and put the place of the error into the message. A
 * throw leaves no half-filled Data behind, because the value is local until it is returned.
 * shipped feeds parse from the program's embedded resources and keeps the result.
 */
#include "core/alerts/drug_data.h"

#include "core/alerts/alerts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace drug_data {
namespace {

[[noreturn]] void fail(const QString& why) {
    throw std::runtime_error(QStringLiteral("The drug data could not be read: %1").arg(why).toStdString());
}

QJsonObject document(const QByteArray& json, const char* what) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("%1: %2 at offset %3")
                 .arg(QLatin1String(what), error.errorString())
                 .arg(error.offset));
    // A text whose top level is a list is valid JSON but gives an empty object here, so its
    // sections then look missing.
    return doc.object();
}

QStringList names(const QJsonValue& value, const QString& where) {
    // A missing key counts as an empty list, so callers that need at least one name check for that
    // themselves. A JSON null is not undefined and fails below.
    if (value.isUndefined()) return {};
    if (!value.isArray()) fail(QStringLiteral("%1 is not a list").arg(where));
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString() || item.toString().trimmed().isEmpty())
            fail(QStringLiteral("%1 holds an entry that is not a name").arg(where));
        out << item.toString().trimmed();
    }
    return out;
}

QString text(const QJsonObject& o, const char* key, const QString& where) {
    // toString() gives an empty text for a number, a list or an absent key, so these end in the
    // same message as a blank one.
    const QString t = o.value(QLatin1String(key)).toString().trimmed();
    if (t.isEmpty()) fail(QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(key)));
    return t;
}

QJsonArray entries(const QJsonObject& doc, const char* key) {
    const QJsonValue v = doc.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isArray()) fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    return v.toArray();
}

QByteArray resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return file.readAll();
}

}  // namespace

Data parse(const QByteArray& groups_json, const QByteArray& brands_json) {
    Data d;
    // The groups section is left to drug_groups, which gets the same bytes; the code below reads
    // the other sections of that document.
    d.groups = drug_groups::parse(groups_json);
    const QJsonObject g = document(groups_json, "drug groups");
    d.generics = names(g.value(QStringLiteral("generics")), QStringLiteral("\"generics\""));
    for (const QJsonValue& v : entries(g, "synonyms")) {
        const QStringList list = names(v, QStringLiteral("a list of synonyms"));
        // The index takes the first name as the one the others stand for, so a list of one would
        // link nothing.
        if (list.size() < 2) fail(QStringLiteral("a list of synonyms holds fewer than two names"));
        d.synonyms.push_back(list);
    }
    d.form_words =
        names(g.value(QStringLiteral("salt_and_form_words")), QStringLiteral("\"salt_and_form_words\""));
    for (const QJsonValue& v : entries(g, "cross_reactions")) {
        // An entry that is not an object becomes an empty one here, and text() then refuses it for
        // want of a reason. The reason is read first because it names the entry in the later
        // messages.
        const QJsonObject o = v.toObject();
        const QString reason = text(o, "reason", QStringLiteral("a cross-reaction"));
        CrossReaction c{names(o.value(QStringLiteral("between")), reason),
                        names(o.value(QStringLiteral("and")), reason), reason};
        if (c.between.isEmpty() || c.and_also.isEmpty())
            fail(QStringLiteral("the cross-reaction \"%1\" lacks a side").arg(reason));
        d.cross_reactions.push_back(c);
    }
    for (const QJsonValue& v : entries(g, "conditions")) {
        const QJsonObject o = v.toObject();
        const QString key = text(o, "key", QStringLiteral("a condition"));
        // The label may be empty, while a condition without a key is refused.
        d.conditions.push_back({key, o.value(QStringLiteral("label")).toString().trimmed(),
                                names(o.value(QStringLiteral("written_as")), key)});
    }
    for (const QJsonValue& v : entries(g, "cautions")) {
        const QJsonObject o = v.toObject();
        const QString condition = text(o, "condition", QStringLiteral("a caution"));
        Caution c{condition, names(o.value(QStringLiteral("medicines")), condition),
                  text(o, "reason", condition)};
        if (c.medicines.isEmpty()) fail(QStringLiteral("a caution of %1 names no medicine").arg(condition));
        d.cautions.push_back(c);
    }
    const QJsonObject b = document(brands_json, "brands");
    // entries() takes a missing list as empty, so the list is required here; otherwise a wrong
    // document would load as data without brands.
    if (!b.value(QStringLiteral("brands")).isArray()) fail(QStringLiteral("there is no list \"brands\""));
    for (const QJsonValue& v : entries(b, "brands")) {
        const QJsonObject o = v.toObject();
        const QString brand = text(o, "brand", QStringLiteral("a brand"));
        const QStringList generics = names(o.value(QStringLiteral("generics")), brand);
        if (generics.isEmpty()) fail(QStringLiteral("the brand %1 names no generic").arg(brand));
        d.brands.push_back({brand, generics});
    }
    return d;
}

const Data& shipped() {
    // Built on the first call. If parse throws, the static stays unbuilt and the next call tries
    // again.
    static const Data data = parse(resource(QStringLiteral(":/alerts/drug_groups.json")),
                                   resource(QStringLiteral(":/alerts/indian_brands.json")));
    return data;
}

QString condition_label(const QString& key) {
    return alerts::condition_label(key);
}

}  // namespace drug_data
