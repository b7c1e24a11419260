/*
 * Recognises medicine names in free text. The constructor builds lookup tables from the drug data
 * and the clinic's brands, keyed by a name's case-folded letters without its salt and form words.
 * recognise cuts a text into words and tries a known name, a one-letter slip, the beginning of a
 * generic and a generic inside the word, in that order; recognise_substance tries the whole text
 * before that and, failing both, looks for it inside known names. Generics and groups are ints
 * that index this object's vectors, so ids of one Index mean nothing in another.
 */
#include "core/alerts/drug_index.h"

#include <algorithm>

namespace drug_index {
namespace {

constexpr qsizetype SHORTEST_SLIP = 6;    // a shorter word is never taken for another name
constexpr qsizetype SHORTEST_START = 4;   // a shorter word begins too many names
constexpr qsizetype SHORTEST_PART = 4;    // a shorter substance is never looked for inside names
constexpr qsizetype SHORTEST_INSIDE = 6;  // a shorter generic is never looked for inside a word
constexpr std::size_t LONGEST_RUN = 4;    // words joined into one name at most

void add_unique(std::vector<int>& to, int id) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
}

void add_all(std::vector<int>& to, const std::vector<int>& ids) {
    for (int id : ids) add_unique(to, id);
}

}  // namespace

// Skips the common beginning and compares what follows the first difference. "ibuprofin" and
// "ibuprofen" part at i = 7, and the rest from 8 on, "n", is equal, so they are one edit apart.
// Equal texts give false: a slip is a real difference.
bool one_edit(const QString& a, const QString& b) {
    const qsizetype la = a.size();
    const qsizetype lb = b.size();
    if (la - lb > 1 || lb - la > 1 || a == b) return false;
    qsizetype i = 0;
    while (i < la && i < lb && a[i] == b[i]) ++i;
    if (la == lb) {
        // Changed at i, or i and i+1 swapped.
        if (QStringView(a).mid(i + 1) == QStringView(b).mid(i + 1)) return true;
        // For "abcd" and "acbd", i is 1: the letters at 1 and 2 are crossed and the rest from 3
        // on, "d", is equal.
        return i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i] &&
               QStringView(a).mid(i + 2) == QStringView(b).mid(i + 2);
    }
    // One letter added at i of the longer.
    return la > lb ? QStringView(a).mid(i + 1) == QStringView(b).mid(i)
                   : QStringView(a).mid(i) == QStringView(b).mid(i + 1);
}

// Anything but a letter ends a word, so "Amoxicillin-500mg" gives "amoxicillin" and "mg", and
// strengths never reach a key. The form flag depends on form_, which the constructor must
// therefore fill before it builds other keys.
std::vector<Word> Index::words(const QString& text) const {
    std::vector<Word> out;
    QString key;
    QString written;
    const auto end_word = [&] {
        if (key.isEmpty()) return;
        const bool form = form_.contains(key);
        out.push_back({key, written, form});
        key.clear();
        written.clear();
    };
    for (const QChar c : text) {
        if (c.isLetter()) {
            key += c.toCaseFolded();
            written += c;
        } else {
            end_word();
        }
    }
    end_word();
    return out;
}

// Joins the words without a separator, so "Co-Amoxiclav" and "coamoxiclav" share one key. A name
// made up of salt and form words alone gives an empty key, which callers treat as no name.
QString Index::key_of(const QString& name) const {
    QString out;
    for (const Word& w : words(name))
        if (!w.form) out += w.key;
    return out;
}

QString Index::compact(const QString& text) const {
    return key_of(text);
}

// Finds the id of a generic or creates it; -1 means the name has no key. The id is the position in
// both generic_names_ and generic_groups_, so the two must grow together. The spelling that
// creates the id becomes the name shown.
int Index::generic(const QString& name) {
    QString key = key_of(name);
    if (key.isEmpty()) return -1;
    key = synonym_of_.value(key, key);
    if (const auto it = generic_ids_.constFind(key); it != generic_ids_.cend()) return *it;
    const int id = static_cast<int>(generic_names_.size());
    generic_ids_.insert(key, id);
    generic_names_.push_back(name.trimmed().toLower());
    generic_groups_.emplace_back();
    return id;
}

// The order of the steps matters. Form words come first because key_of drops them, synonyms next
// because generic() maps through them, and the sorted key lists last because they are taken from
// the finished tables. Creating generics before the synonyms are known could give two spellings
// two ids.
Index::Index(const drug_data::Data& data, const std::vector<drug_data::Brand>& clinic_brands) : data_(data) {
    for (const QString& w : data.form_words) {
        for (const Word& word : words(w)) {
            form_.insert(word.key);
            // A word tested for a slip has at least 6 letters, so a form word one edit away has at
            // least 5; shorter ones could not be reached.
            if (word.key.size() >= SHORTEST_SLIP - 1) long_form_.push_back(word.key);
        }
    }
    // Synonyms first, so that every spelling of a generic is one generic, shown by its first name.
    for (const QStringList& list : data.synonyms) {
        const QString canonical = key_of(list.front());
        // The first list to hold a spelling decides what it stands for. The canonical name maps to
        // itself.
        for (const QString& s : list)
            if (const QString k = key_of(s); !k.isEmpty() && !synonym_of_.contains(k))
                synonym_of_.insert(k, canonical);
        generic(list.front());
    }
    // Names with the same key share one entry, which keeps the first display text. Callers finish
    // with the pointer before they ask for another entry, because adding to names_ may move the
    // existing ones.
    const auto entry = [this](const QString& name) -> Entry* {
        const QString k = key_of(name);
        if (k.isEmpty()) return nullptr;
        Entry& e = names_[k];
        if (e.display.isEmpty()) e.display = name.trimmed();
        return &e;
    };
    for (const drug_groups::DrugGroup& g : data.groups) {
        const int gid = static_cast<int>(group_names_.size());
        group_names_.push_back(g.name);
        QStringList called = g.also_called;
        called.prepend(g.name);
        for (const QString& name : called)
            if (Entry* e = entry(name)) add_unique(e->groups, gid);
        for (const QString& member : g.members) {
            const int id = generic(member);
            if (id < 0) continue;
            // The group is recorded on the generic, not on the member's name entry, so whoever
            // recognises the member reaches its groups through groups_of.
            add_unique(generic_groups_[std::size_t(id)], gid);
            if (Entry* e = entry(member)) add_unique(e->generics, id);
        }
    }
    const auto add_generic_name = [&](const QString& name) {
        const int id = generic(name);
        if (id < 0) return;
        if (Entry* e = entry(name)) add_unique(e->generics, id);
    };
    for (const QString& name : data.generics) add_generic_name(name);
    for (const QStringList& list : data.synonyms)
        for (const QString& s : list) add_generic_name(s);
    // Ids below this mark come from the groups, the generics list and the synonyms. Generics first
    // met in a brand's contents get higher ids, and knows_generic answers false for them.
    known_generics_ = static_cast<int>(generic_names_.size());
    std::vector<drug_data::Brand> brands = data.brands;
    brands.insert(brands.end(), clinic_brands.begin(), clinic_brands.end());
    // The data's brands come before the clinic's, so for a shared key the data's brand name is
    // kept while the generics of both are merged. A brand spelt like a generic adds its contents
    // to that generic's entry.
    for (const drug_data::Brand& b : brands) {
        Entry* e = entry(b.brand);
        if (!e) continue;
        if (e->brand.isEmpty()) e->brand = b.brand.trimmed();
        for (const QString& g : b.generics)
            if (const int id = generic(g); id >= 0) add_unique(e->generics, id);
    }
    for (auto it = generic_ids_.cbegin(); it != generic_ids_.cend(); ++it) generic_keys_.push_back(it.key());
    for (auto it = synonym_of_.cbegin(); it != synonym_of_.cend(); ++it) generic_keys_.push_back(it.key());
    // recognise finds the keys with a given beginning by lower_bound, which needs them sorted. A
    // canonical synonym comes from both tables, hence the removal of doubles.
    std::sort(generic_keys_.begin(), generic_keys_.end());
    generic_keys_.erase(std::unique(generic_keys_.begin(), generic_keys_.end()), generic_keys_.end());
    for (auto it = names_.cbegin(); it != names_.cend(); ++it) {
        const auto length = std::size_t(it.key().size());
        if (keys_by_length_.size() <= length + 1) keys_by_length_.resize(length + 2);
        keys_by_length_[length].push_back(it.key());
    }
    // Sorted so that the choice among several equally near names does not hang on the iteration
    // order of names_.
    for (auto& keys : keys_by_length_) std::sort(keys.begin(), keys.end());
    for (const drug_data::ConditionWords& c : data.conditions)
        for (const QString& form : c.written_as) {
            // Joins the form words in too, unlike key_of, so no word of a condition is lost. The
            // first condition to claim a written form keeps it.
            QString k;
            for (const Word& w : words(form)) k += w.key;
            if (!k.isEmpty() && !condition_forms_.contains(k)) condition_forms_.insert(k, c.key);
        }
}

const Index& Index::shipped() {
    static const Index index(drug_data::shipped());
    return index;
}

bool Index::knows_generic(const QString& name) const {
    QString key = key_of(name);
    key = synonym_of_.value(key, key);
    const auto it = generic_ids_.constFind(key);
    return it != generic_ids_.cend() && *it < known_generics_;
}

// Tries each name as a group's own name, as a generic or its synonym, and as another name of a
// group. One name can add to both lists, and an unknown one adds nothing.
Ids Index::resolve(const QStringList& list) const {
    Ids out;
    for (const QString& name : list) {
        for (int g = 0; g < static_cast<int>(group_names_.size()); ++g)
            if (group_names_[std::size_t(g)].compare(name, Qt::CaseInsensitive) == 0)
                add_unique(out.groups, g);
        QString key = key_of(name);
        key = synonym_of_.value(key, key);
        if (const auto it = generic_ids_.constFind(key); it != generic_ids_.cend())
            add_unique(out.generics, *it);
        if (const auto it = names_.constFind(key_of(name)); it != names_.cend())
            add_all(out.groups, it->groups);
    }
    return out;
}

Named Index::named(const Entry& e, const QString& written) const {
    Named n;
    n.written = written;
    n.name = e.brand.isEmpty() ? e.display : e.brand;
    n.brand = e.brand;
    n.generics = e.generics;
    n.groups = e.groups;
    return n;
}

// Keeps a misspelt form word from being read as a medicine: "tablett" is one edit from "tablet",
// so name_at gives it up.
bool Index::slip_of_form_word(const QString& key) const {
    return std::any_of(long_form_.begin(), long_form_.end(),
                       [&](const QString& f) { return one_edit(key, f); });
}

// Tries names one letter shorter, then of equal length, then one longer, and takes the first that
// is one edit away. The key must not be empty, or length - 1 would wrap around; name_at asks with
// 6 letters or more.
const Index::Entry* Index::slip_of(const QString& key, QString* name_key) const {
    const auto length = std::size_t(key.size());
    for (std::size_t l = length - 1; l <= length + 1; ++l) {
        if (l >= keys_by_length_.size()) break;
        for (const QString& candidate : keys_by_length_[l])
            if (candidate.size() >= SHORTEST_SLIP - 1 && one_edit(key, candidate)) {
                if (name_key) *name_key = candidate;
                return &names_.find(candidate).value();
            }
    }
    return nullptr;
}

// Returns how many words the name took, 0 for none, and fills out only on success. Skipped form
// words count: if the first and third words spell a name around a form word, best is 2 - 0 + 1 =
// 3, and the caller moves past all three.
std::size_t Index::name_at(const std::vector<Word>& w, std::size_t from, bool slips, Named& out) const {
    if (from >= w.size() || w[from].form) return 0;
    // The longest run of words (salt and form words inside it skipped) that spells a known name.
    std::size_t best = 0;
    QString key;
    QString written;
    std::size_t taken = 0;
    for (std::size_t j = from; j < w.size() && taken < LONGEST_RUN; ++j) {
        if (j > from) written += QLatin1Char(' ');
        written += w[j].written;
        if (w[j].form) continue;
        key += w[j].key;
        ++taken;
        // The loop goes on after a hit, so a longer name replaces a shorter one. LONGEST_RUN
        // limits the words in the key, not the form words between them.
        if (const auto it = names_.constFind(key); it != names_.cend()) {
            out = named(*it, written);
            best = j - from + 1;
        }
    }
    if (best || !slips) return best;
    const QString& word = w[from].key;
    // Slips are looked for in a single word, and only when no exact name starts here, so a correct
    // spelling is not turned into a neighbour.
    if (word.size() < SHORTEST_SLIP || slip_of_form_word(word)) return 0;
    QString name_key;
    if (const Entry* e = slip_of(word, &name_key)) {
        out = named(*e, w[from].written);
        out.slip = true;
        return 1;
    }
    return 0;
}

std::vector<Named> Index::recognise(const QString& text) const {
    std::vector<Named> out;
    const std::vector<Word> w = words(text);
    for (std::size_t i = 0; i < w.size();) {
        Named n;
        if (const std::size_t used = name_at(w, i, true, n)) {
            out.push_back(std::move(n));
            i += used;
            continue;
        }
        const Word& word = w[i++];
        if (word.form) continue;
        // The word begins generic names: "Amox", "Diclo".
        if (word.key.size() >= SHORTEST_START) {
            Named start{word.written, word.written, false, {}, {}, {}};
            // Keys with the same beginning lie side by side in the sorted list, so the scan stops
            // at the first that differs.
            for (auto it = std::lower_bound(generic_keys_.begin(), generic_keys_.end(), word.key);
                 it != generic_keys_.end() && it->startsWith(word.key); ++it)
                add_unique(start.generics, generic_ids_.value(synonym_of_.value(*it, *it)));
            if (!start.generics.empty()) {
                // With one candidate its name is shown; with several, the text stays as written
                // and all of them count as named.
                if (start.generics.size() == 1)
                    start.name = generic_names_[std::size_t(start.generics.front())];
                out.push_back(std::move(start));
                continue;
            }
        }
        // The word holds a generic's name: "Benzylpenicillin", "PenicillinV".
        if (word.key.size() >= SHORTEST_INSIDE) {
            Named inside{word.written, word.written, false, {}, {}, {}};
            // Both the word and the generic need at least 6 letters, which keeps short names from
            // turning up inside unrelated words. A word that matches nothing here leaves no trace
            // in the result.
            for (const QString& key : generic_keys_)
                if (key.size() >= SHORTEST_INSIDE && word.key.contains(key))
                    add_unique(inside.generics, generic_ids_.value(synonym_of_.value(key, key)));
            if (!inside.generics.empty()) out.push_back(std::move(inside));
        }
    }
    return out;
}

// The whole text goes first, so a name of more than LONGEST_RUN words can still match exactly. The
// search inside known names comes last, and a text of fewer than 4 letters does not reach it.
std::vector<Named> Index::recognise_substance(const QString& text) const {
    const QString whole = key_of(text);
    if (whole.isEmpty()) return {};
    if (const auto it = names_.constFind(whole); it != names_.cend()) return {named(*it, text.simplified())};
    std::vector<Named> out = recognise(text);
    if (!out.empty() || whole.size() < SHORTEST_PART) return out;
    // Part of known names: "cillin", "Non-steroidal anti-inflammatory".
    Named part{text.simplified(), text.simplified(), false, {}, {}, {}};
    for (auto it = names_.cbegin(); it != names_.cend(); ++it) {
        if (!it.key().contains(whole)) continue;
        // A brand's contents are left out: letters found within a brand name say nothing about the
        // generics it holds. Groups an entry names are still taken.
        add_all(part.generics, it->brand.isEmpty() ? it->generics : std::vector<int>{});
        add_all(part.groups, it->groups);
    }
    if (!part.generics.empty() || !part.groups.empty()) out.push_back(std::move(part));
    return out;
}

}  // namespace drug_index
