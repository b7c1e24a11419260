/*
 * Keeps a map from each picked tooth to the set of surfaces picked on it, where an empty set
 * stands for the whole tooth. Clicks edit that map, and the queries turn it into a list in chart
 * order or into surface letters. Taking out a tooth's last surface must erase its entry, or the
 * tooth would then read as picked whole.
 */
#include "core/chart/selection.h"

#include <algorithm>

void ChartSelection::click(int tooth, std::optional<fdi::Surface> surface, bool add) {
    if (!fdi::valid(tooth)) return;
    if (!add) {
        picked_.clear();
        picked_[tooth] = surface ? std::set<fdi::Surface>{*surface} : std::set<fdi::Surface>{};
        return;
    }
    const auto it = picked_.find(tooth);
    if (it == picked_.end()) {
        picked_[tooth] = surface ? std::set<fdi::Surface>{*surface} : std::set<fdi::Surface>{};
    } else if (!surface) {
        picked_.erase(it);
    } else if (!it->second.erase(*surface)) {
        it->second.insert(*surface);
    } else if (it->second.empty()) {
        picked_.erase(it);
    }
}

void ChartSelection::drop_primary() {
    std::erase_if(picked_, [](const auto& entry) { return fdi::primary(entry.first); });
}

std::vector<int> ChartSelection::teeth() const {
    const std::vector<fdi::ChartRow> rows = fdi::chart_rows(true);
    const auto place = [&](int tooth) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r][static_cast<std::size_t>(fdi::chart_column(tooth))] == tooth)
                return static_cast<int>(r) * fdi::COLUMNS + fdi::chart_column(tooth);
        return 0;
    };
    std::vector<int> out;
    for (const auto& [tooth, surfaces] : picked_) out.push_back(tooth);
    std::sort(out.begin(), out.end(), [&](int a, int b) { return place(a) < place(b); });
    return out;
}

QString ChartSelection::surfaces(int tooth) const {
    const auto it = picked_.find(tooth);
    if (it == picked_.end()) return {};
    QString out;
    for (const fdi::Surface s : it->second) out += fdi::letter(tooth, s);
    return out;
}
