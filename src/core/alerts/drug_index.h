#pragma once
// The drug data as names to look up in what the desk writes: a text is read
// as words (letter case, punctuation, figures and the salt and form words
// left out), and runs of words are taken as the generics, brands and groups
// they name, or as the known name one letter away.

#include "core/alerts/drug_data.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace drug_index {

// A word of a text: `key` folded to lower case letters, `written` as it stands.
struct Word {
    QString key;
    QString written;
    bool form = false;  // a salt or form word
};

// What a run of words names.
struct Named {
    QString written;            // the words as written
    QString name;               // the known name they were taken as, in the data's spelling
    bool slip = false;          // written one letter away from `name`
    QString brand;              // the brand's name when they name a brand
    std::vector<int> generics;  // the generics named (a brand's contents)
    std::vector<int> groups;    // the groups the words name by a group's own name
};

// Ids resolved from names of the data ("NSAIDs", "adrenaline").
struct Ids {
    std::vector<int> generics;
    std::vector<int> groups;
};

class Index {
public:
    // The data's names, with the clinic's own brands after the shipped ones.
    explicit Index(const drug_data::Data& data, const std::vector<drug_data::Brand>& clinic_brands = {});

    // The shipped data alone, built once.
    static const Index& shipped();

    // The words of a text, every one, with the salt and form words marked.
    std::vector<Word> words(const QString& text) const;

    // What a medicine's text names, in order. A run of words is taken as the
    // longest known name it spells (words joined: "Amoxy-clav", "Zerodol SP");
    // failing that, a word of six or more letters one letter (added, dropped,
    // changed, or two swapped) from a known name is taken for it, a word of
    // four or more letters that begins generic names for those ("Amox",
    // "Diclo"), and a word of six or more letters that holds a generic's name
    // for that generic.
    std::vector<Named> recognise(const QString& text) const;

    // What an allergy's substance names: the whole text as a known name, or
    // else as a medicine's text is read; when that names nothing, a text of four
    // or more letters that is part of known names names them all ("cillin").
    std::vector<Named> recognise_substance(const QString& text) const;

    // The known name that begins at `from` of `words` (its salt and form words
    // skipped), taken exactly or, for `slips`, one letter away: the number of
    // words it spans, 0 when none.
    std::size_t name_at(const std::vector<Word>& words, std::size_t from, bool slips, Named& out) const;

    // The text's words joined, without the salt and form words.
    QString compact(const QString& text) const;

    const QString& generic_name(int generic) const { return generic_names_[std::size_t(generic)]; }
    const QString& group_name(int group) const { return group_names_[std::size_t(group)]; }
    const std::vector<int>& groups_of(int generic) const { return generic_groups_[std::size_t(generic)]; }
    // Generic and group ids of data names; a name that is neither is left out.
    Ids resolve(const QStringList& names) const;
    // Whether a generic's name is known before any brand is read (in a group,
    // the generics or the synonyms).
    bool knows_generic(const QString& name) const;

    const drug_data::Data& data() const { return data_; }
    // The forms a condition is written in, by their words' keys joined (every word), to its key.
    const QHash<QString, QString>& condition_forms() const { return condition_forms_; }

private:
    struct Entry {
        QString display;
        QString brand;
        std::vector<int> generics;
        std::vector<int> groups;
    };
    QString key_of(const QString& name) const;
    int generic(const QString& name);
    Named named(const Entry& e, const QString& written) const;
    const Entry* slip_of(const QString& key, QString* name_key) const;
    bool slip_of_form_word(const QString& key) const;

    drug_data::Data data_;
    QSet<QString> form_;
    std::vector<QString> long_form_;  // form words of five or more letters, for slips
    QHash<QString, QString> synonym_of_;
    QHash<QString, int> generic_ids_;
    int known_generics_ = 0;  // generics known before the brands
    std::vector<QString> generic_names_;
    std::vector<std::vector<int>> generic_groups_;
    std::vector<QString> group_names_;
    QHash<QString, Entry> names_;
    QHash<QString, QString> condition_forms_;
    std::vector<QString> generic_keys_;                 // sorted, for the words that begin them
    std::vector<std::vector<QString>> keys_by_length_;  // for slips
};

// Whether `a` and `b` differ by one letter added, dropped, changed, or two neighbours swapped.
bool one_edit(const QString& a, const QString& b);

}  // namespace drug_index
