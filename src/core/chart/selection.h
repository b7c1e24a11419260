#pragma once
// The teeth and surfaces picked on the chart: a click picks a tooth or one
// of its surfaces, a click with Ctrl adds it to what is picked or takes it out.

#include "core/chart/fdi.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

class ChartSelection {
public:
    // A click on `tooth`, on one of its surfaces or on the whole tooth
    // (no surface). Without `add` it replaces the selection; with `add` it
    // toggles that tooth, or that surface of it (a tooth whose last surface
    // is taken out leaves the selection).
    void click(int tooth, std::optional<fdi::Surface> surface, bool add);
    void clear() { picked_.clear(); }
    // Leaves out the primary teeth (when the chart stops showing them).
    void drop_primary();

    bool empty() const { return picked_.empty(); }
    bool contains(int tooth) const { return picked_.count(tooth) != 0; }
    // The picked teeth in chart order: the top row first, left to right.
    std::vector<int> teeth() const;
    // The letters of the surfaces picked on a tooth; empty for the whole tooth.
    QString surfaces(int tooth) const;
    bool operator==(const ChartSelection&) const = default;

private:
    std::map<int, std::set<fdi::Surface>> picked_;
};
