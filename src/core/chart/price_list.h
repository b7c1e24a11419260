#pragma once
// The clinic's price list of procedures and how long a printed estimate
// holds. Until the user saves a list of their own, a starter list of common
// procedures without fees is offered; neither setting is written to the
// configuration file before the user sets it.

#include <QString>
#include <optional>
#include <vector>

namespace price_list {

struct Procedure {
    QString name;
    std::optional<qint64> fee;  // none: no fee set
    bool operator==(const Procedure&) const = default;
};
using Procedures = std::vector<Procedure>;

// Twenty common procedures, without fees.
const Procedures& starter();

// The saved list (setting `procedure_fees`), else the starter list. Entries
// of a hand edit without a name are skipped; a fee that is not a whole
// number of rupees reads as none.
Procedures procedures();

// The fee of a procedure of the list (names compared without regard to case).
std::optional<qint64> fee_of(const QString& name);

// Saves the list: names trimmed, blank ones left out, the first of two equal
// names kept. Written only when it differs from procedures(), so saving the
// starter list unchanged writes nothing. Throws std::invalid_argument for a
// negative fee.
void save(const Procedures& list);

// Days a printed estimate is valid (setting `estimate_valid_days`, default 30).
int valid_days();
// Writes the setting only when it changes what valid_days() gives. Throws
// std::invalid_argument below 1 day.
void set_valid_days(int days);

}  // namespace price_list
