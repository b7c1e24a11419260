/*
 * Reads and writes two settings, the procedure list with its fees and the days an estimate holds.
 * Nothing is cached here: each read goes back to the configuration and replaces a malformed value
 * with a default instead of failing. Both writers follow one order: check the staff permission,
 * validate, compare with what the matching reader gives now, and write only on a difference. Lists
 * pass through cleaned() first, so a rejected list leaves the stored one as it was.
 */
#include "core/chart/price_list.h"

#include "core/config.h"
#include "core/staff/roles.h"

#include <algorithm>
#include <stdexcept>

namespace price_list {
namespace {

const char* const kFees = "procedure_fees";
const char* const kValidDays = "estimate_valid_days";
constexpr int DEFAULT_VALID_DAYS = 30;

// A blank row is skipped before its fee is looked at, so a negative fee there does not throw; on a
// repeated name it does. "Crown" at 500 followed by " crown " at 700 leaves one entry, "Crown" at
// 500.
Procedures cleaned(const Procedures& list) {
    Procedures out;
    for (const Procedure& p : list) {
        const QString name = p.name.trimmed();
        if (name.isEmpty()) continue;
        if (p.fee && *p.fee < 0) throw std::invalid_argument("A fee cannot be below zero.");
        const bool seen = std::any_of(out.begin(), out.end(), [&](const Procedure& o) {
            return o.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!seen) out.push_back({name, p.fee});
    }
    return out;
}

}  // namespace

const Procedures& starter() {
    static const Procedures list = [] {
        Procedures out;
        for (const char* name : {"Consultation",
                                 "IOPA X-Ray",
                                 "Scaling and Polishing",
                                 "Composite Filling",
                                 "Glass Ionomer Filling",
                                 "Root Canal Treatment",
                                 "Pulpotomy",
                                 "Pulpectomy",
                                 "Extraction",
                                 "Surgical Extraction",
                                 "Post and Core",
                                 "Metal-Ceramic Crown",
                                 "Zirconia Crown",
                                 "Fixed Bridge",
                                 "Implant",
                                 "Complete Denture",
                                 "Removable Partial Denture",
                                 "Pit and Fissure Sealant",
                                 "Teeth Whitening",
                                 "Orthodontic Treatment"})
            out.push_back({QString::fromLatin1(name), std::nullopt});
        return out;
    }();
    return list;
}

Procedures procedures() {
    const config::Json stored = config::get(kFees, nullptr);
    // A saved list with no entries is still an object, so it reads back as an empty list and not
    // as the starter one.
    if (!stored.is_object()) return starter();
    Procedures out;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString name = QString::fromStdString(it.key()).trimmed();
        if (name.isEmpty()) continue;
        std::optional<qint64> fee;
        // Only the fee is dropped when it is negative, fractional or text; the procedure stays in
        // the list.
        if (it.value().is_number_integer() && it.value().get<qint64>() >= 0) fee = it.value().get<qint64>();
        out.push_back({name, fee});
    }
    return out;
}

// No value can mean two things: the name is not in the list, or it is listed without a fee.
std::optional<qint64> fee_of(const QString& name) {
    const QString wanted = name.trimmed();
    for (const Procedure& p : procedures())
        if (p.name.compare(wanted, Qt::CaseInsensitive) == 0) return p.fee;
    return std::nullopt;
}

void save(const Procedures& list) {
    staff::require(staff::Operation::change_settings);
    const Procedures clean = cleaned(list);
    // The comparison covers order and letter case too, so a list that is merely reordered counts
    // as changed and is written.
    if (clean == procedures()) return;
    config::Json stored = config::Json::object();
    // Names are the object's keys, which is why cleaned() must have removed repeats. A null keeps
    // a procedure that has no fee.
    for (const Procedure& p : clean)
        stored[p.name.toStdString()] = p.fee ? config::Json(*p.fee) : config::Json(nullptr);
    config::set_value(kFees, stored);
}

int valid_days() {
    const config::Json stored = config::get(kValidDays, nullptr);
    // The range is checked on the 64-bit value, so the cast to int cannot lose anything. A stored
    // 0 gives 30.
    if (stored.is_number_integer() && stored.get<qint64>() >= 1 && stored.get<qint64>() <= 36500)
        return static_cast<int>(stored.get<qint64>());
    return DEFAULT_VALID_DAYS;
}

void set_valid_days(int days) {
    staff::require(staff::Operation::change_settings);
    if (days < 1) throw std::invalid_argument("An estimate is valid for at least one day.");
    if (days == valid_days()) return;
    config::set_value(kValidDays, days);
}

}  // namespace price_list
