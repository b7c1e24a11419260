#pragma once
// The file's query plans: every step of each statement reads through an
// index (a SCAN only of an index, never of a whole table).

#include "core/store/connection.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace query_plans {

inline void expect_read_through_indexes(const std::vector<const char*>& statements) {
    database::with_session([&](database::Session& s) {
        for (const char* sql : statements)
            for (const Row& step : s.query((std::string("EXPLAIN QUERY PLAN ") + sql).c_str())) {
                const QString detail = step.text(QStringLiteral("detail"));
                EXPECT_FALSE(detail.startsWith(QStringLiteral("SCAN")) &&
                             !detail.contains(QStringLiteral("INDEX")))
                    << sql << "\n  " << detail.toStdString();
            }
    });
}

}  // namespace query_plans
