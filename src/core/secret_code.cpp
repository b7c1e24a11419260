/*
 * Makes random codes in hyphenated groups and reduces a typed one to its bare symbols, so spacing,
 * hyphens and letter case make no difference.
 */
#include "core/secret_code.h"

#include <cstring>
#include <sodium.h>
#include <stdexcept>

namespace secret_code {
namespace {

// Without 0/O and 1/I: 32 symbols of 5 bits.
constexpr char alphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// Hyphens not counted: 24 symbols of 5 bits carry 120 random bits.
constexpr int symbols = 24;
constexpr int group = 4;

}  // namespace

QString make() {
    if (sodium_init() < 0) throw std::runtime_error("The encryption library could not start.");
    QString code;
    for (int i = 0; i < symbols; ++i) {
        if (i > 0 && i % group == 0) code += QLatin1Char('-');
        // Less one for the closing NUL, which must never be drawn.
        code += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return code;
}

std::optional<QByteArray> normalised(const QString& typed) {
    QByteArray out;
    for (const QChar c : typed) {
        if (c.isSpace() || c == QLatin1Char('-')) continue;
        const char u = c.toUpper().toLatin1();
        // toLatin1 gives 0 outside Latin-1, and strchr would find that 0 as the alphabet's
        // terminator.
        if (u == 0 || !std::strchr(alphabet, u)) return std::nullopt;
        out.append(u);
    }
    if (out.size() != symbols) return std::nullopt;
    return out;
}

}  // namespace secret_code
