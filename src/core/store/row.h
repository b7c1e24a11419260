#pragma once
// One query result row: column name -> value, in the order the statement
// selected them. Values keep SQLite's own type: qint64, double, QString,
// QByteArray, or a null QVariant.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

class Row {
public:
    void append(const QString& key, const QVariant& value) { items_.emplace_back(key, value); }
    void reserve(std::size_t columns) { items_.reserve(columns); }

    // The value under `key`; a null QVariant when the row has no such column.
    QVariant value(const QString& key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return v;
        return {};
    }
    QVariant operator[](const QString& key) const { return value(key); }
    bool contains(const QString& key) const {
        for (const auto& item : items_)
            if (item.first == key) return true;
        return false;
    }
    bool is_null(const QString& key) const { return value(key).isNull(); }

    // Text of a column; empty for null.
    QString text(const QString& key) const { return is_null(key) ? QString() : value(key).toString(); }
    // Whole number of a column; 0 for null.
    qint64 integer(const QString& key) const { return is_null(key) ? 0 : value(key).toLongLong(); }

    QStringList keys() const {
        QStringList out;
        for (const auto& item : items_) out << item.first;
        return out;
    }
    std::size_t size() const { return items_.size(); }
    const std::vector<std::pair<QString, QVariant>>& items() const { return items_; }

private:
    std::vector<std::pair<QString, QVariant>> items_;
};

using Rows = std::vector<Row>;
