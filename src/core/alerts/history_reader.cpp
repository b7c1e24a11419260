/*
 * Turns a free-text history into allergies and condition keys, and words what they add to the
 * recorded alerts. The text is cut at punctuation into tokens that remember where a clause or
 * phrase ended. One pass over them finds conditions, and a second looks around each allergy word
 * for known drug names. The second pass needs the marks of the first, because a condition ends a
 * list of allergies. The findings are then compared with the recorded alerts, and what remains is
 * joined into one line of text.
 */
#include "core/alerts/history_reader.h"

#include "core/alerts/allergy_match.h"
#include "core/alerts/drug_data.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace history_reader {
namespace {

constexpr std::size_t LONGEST_PHRASE = 4;  // words of a condition's form at most
constexpr std::size_t NEGATION_REACH = 3;  // words before a cue that a negation reaches

// A word of the history, and whether a clause ends after it.
struct Token {
    drug_index::Word word;
    bool ends_clause = false;
    bool ends_phrase = false;  // a comma follows: a negation reaches no further
};

// Cuts the text at punctuation before handing the pieces to the index, because the words that come
// back no longer carry it. Stops, semicolons, line breaks, ! and ? end a clause; commas and
// brackets end only a phrase.
std::vector<Token> tokens(const QString& text, const drug_index::Index& index) {
    std::vector<Token> out;
    QString part;
    const auto flush = [&](bool ends) {
        for (const drug_index::Word& w : index.words(part)) out.push_back({w, false, false});
        part.clear();
        // Punctuation before the first word has no word to mark.
        if (out.empty()) return;
        // The mark goes on the last word read, even when the piece just flushed was empty. In
        // "(allergic to penicillin)." the bracket ends the phrase at "penicillin" and the stop
        // then ends the clause at the same word.
        out.back().ends_phrase = true;
        if (ends) out.back().ends_clause = true;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(';') || c == QLatin1Char('\n') ||
            c == QLatin1Char('!') || c == QLatin1Char('?')) {
            flush(true);
        } else if (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')')) {
            flush(false);
        } else {
            part += c;
        }
    }
    // The text's last word ends a clause whether or not punctuation follows it.
    flush(true);
    return out;
}

const QSet<QString>& negations() {
    static const QSet<QString> words = {QStringLiteral("no"),      QStringLiteral("not"),
                                        QStringLiteral("non"),     QStringLiteral("nil"),
                                        QStringLiteral("denies"),  QStringLiteral("never"),
                                        QStringLiteral("without"), QStringLiteral("nkda"),
                                        QStringLiteral("nka"),     QStringLiteral("negative")};
    return words;
}

// Words that begin an allergy's list ("allergic to", "sensitive to") or end it ("penicillin allergy").
bool cue_at(const std::vector<Token>& t, std::size_t i) {
    static const QSet<QString> alone = {QStringLiteral("allergic"),         QStringLiteral("allergy"),
                                        QStringLiteral("allergies"),        QStringLiteral("hypersensitive"),
                                        QStringLiteral("hypersensitivity"), QStringLiteral("intolerant"),
                                        QStringLiteral("intolerance"),      QStringLiteral("allergie")};
    const QString& k = t[i].word.key;
    if (alone.contains(k)) return true;
    // These words count as a cue only with "to" after them in the same clause, so "reaction" alone
    // starts nothing.
    const bool before_to = i + 1 < t.size() && t[i + 1].word.key == QLatin1String("to") && !t[i].ends_clause;
    return before_to && (k == QLatin1String("sensitive") || k == QLatin1String("reaction") ||
                         k == QLatin1String("reactions") || k == QLatin1String("sensitivity"));
}

// Walks back from the word and stops at a phrase end before looking at the word that carries it.
// In "no known drug allergies" the third step back finds "no"; in "no asthma, allergic to latex"
// the comma after "asthma" stops the walk at the first step.
bool negated(const std::vector<Token>& t, std::size_t i) {
    for (std::size_t back = 1; back <= NEGATION_REACH && back <= i; ++back) {
        if (t[i - back].ends_phrase) return false;
        if (negations().contains(t[i - back].word.key)) return true;
    }
    return false;
}

QString capitalised(const QString& s) {
    const QString t = s.simplified();
    return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1);
}

}  // namespace

Findings read(const QString& history, const drug_index::Index& index) {
    Findings out;
    if (history.trimmed().isEmpty()) return out;
    const std::vector<Token> t = tokens(history, index);
    std::vector<drug_index::Word> words;
    words.reserve(t.size());
    for (const Token& token : t) words.push_back(token.word);
    QSet<QString> seen;
    const auto add_allergy = [&](const drug_index::Named& n) {
        // Keyed by the known name and not by the spelling, so a misspelt and a correct mention
        // count once. The first one written is the one kept.
        const QString key = index.compact(n.name);
        if (seen.contains(key)) return;
        seen.insert(key);
        out.allergies.push_back({capitalised(n.written), QString(), QString()});
    };
    const QHash<QString, QString>& forms = index.condition_forms();
    // Where each clause ends, and the conditions written anywhere.
    std::vector<std::size_t> clause_end(t.size());
    // Filled from the last word backwards, so that each word can take the end already found for
    // the word after it.
    for (std::size_t i = t.size(); i-- > 0;)
        clause_end[i] = (t[i].ends_clause || i + 1 == t.size()) ? i : clause_end[i + 1];
    std::vector<bool> condition_word(t.size(), false);
    for (std::size_t i = 0; i < t.size(); ++i) {
        QString k;
        // Tries every run of up to four words from here within the clause, so a short form and a
        // longer one that begins with it are both found.
        for (std::size_t j = i; j <= clause_end[i] && j - i < LONGEST_PHRASE; ++j) {
            k += t[j].word.key;
            const auto it = forms.constFind(k);
            if (it == forms.cend()) continue;
            // Marked even when the condition is negated, since its words still end an allergy
            // list.
            for (std::size_t w = i; w <= j; ++w) condition_word[w] = true;
            // The negation is looked for before the form's first word, and a key is added only
            // once, at its first mention that is not negated.
            if (!negated(t, i) && !out.conditions.contains(*it)) out.conditions << *it;
        }
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!cue_at(t, i) || negated(t, i)) continue;
        // "Penicillin allergy": the name just before the cue.
        for (std::size_t back = 1; back <= LONGEST_PHRASE && back <= i; ++back) {
            if (t[i - back].ends_clause) break;
            drug_index::Named n;
            // The name must span exactly the words up to the cue; a shorter span would leave
            // unrelated words between them. For "penicillin allergy" one step back gives a span of
            // one, which fits.
            if (index.name_at(words, i - back, true, n) == back) {
                add_allergy(n);
                break;
            }
        }
        // "Allergic to penicillin, sulfa and latex": the names after it, to the clause's end or a condition.
        for (std::size_t j = i + 1; j <= clause_end[i];) {
            // In "allergic to penicillin, diabetes, aspirin" the list stops at "diabetes", so
            // aspirin is not taken as an allergy. A condition word that is itself a cue does not
            // stop it.
            if (condition_word[j] && !cue_at(t, j)) break;
            drug_index::Named n;
            if (const std::size_t used = index.name_at(words, j, true, n)) {
                add_allergy(n);
                j += used;
            } else {
                // Words that begin no known name, such as "to" or "and", are stepped over one at a
                // time.
                ++j;
            }
        }
    }
    return out;
}

Findings unrecorded(const Findings& found, const alerts::PatientAlerts& recorded,
                    const drug_index::Index& index) {
    Findings out;
    std::vector<allergy_match::Allergy> known;
    for (const alerts::Allergy& a : recorded.allergies)
        known.push_back(allergy_match::read_allergy(a, false, index));
    for (const alerts::Allergy& a : found.allergies) {
        const allergy_match::Allergy f = allergy_match::read_allergy(a, true, index);
        const bool held = std::any_of(known.begin(), known.end(), [&](const allergy_match::Allergy& k) {
            // The compact text is compared first, so an allergy that names no known generic or
            // group can still be found among the recorded ones.
            if (k.compact == f.compact) return true;
            const auto shares = [](const std::vector<int>& x, const std::vector<int>& y) {
                return std::any_of(x.begin(), x.end(),
                                   [&](int v) { return std::find(y.begin(), y.end(), v) != y.end(); });
            };
            // One generic or group in common is enough to count as held. Empty lists have nothing
            // in common, so unknown substances do not match each other here.
            return shares(k.groups, f.groups) || shares(k.generics, f.generics);
        });
        if (!held) out.allergies.push_back(a);
    }
    for (const QString& key : found.conditions)
        if (!recorded.conditions.contains(key)) out.conditions << key;
    return out;
}

QString strip_text(const alerts::PatientAlerts& recorded, const Findings& unrecorded) {
    QStringList parts;
    // An empty text is left out so that the line does not begin with a separator.
    if (const QString own = alerts::strip_text(recorded); !own.isEmpty()) parts << own;
    for (const alerts::Allergy& a : unrecorded.allergies)
        parts << QStringLiteral("History: allergy to ") + a.substance.toLower();
    for (const QString& key : unrecorded.conditions)
        parts << QStringLiteral("History: ") + drug_data::condition_label(key);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString strip_text(const alerts::PatientAlerts& recorded, const QString& medical_history) {
    // Both calls use the default index, the shipped data without the clinic's own brands.
    return strip_text(recorded, unrecorded(read(medical_history), recorded));
}

}  // namespace history_reader
