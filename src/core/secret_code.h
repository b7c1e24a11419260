#pragma once
// Codes a person writes down once and types back later (the recovery key of
// the backups, the owner's recovery code): random symbols that cannot be
// mistaken for one another, in groups of four.

#include <QByteArray>
#include <QString>
#include <optional>

namespace secret_code {

// A fresh code of 24 symbols (120 bits), e.g. "K7QM-2XRT-...".
QString make();

// The code's symbols, upper case, without spaces and dashes; nullopt when a
// symbol is not one of a code's or there are not 24 of them.
std::optional<QByteArray> normalised(const QString& typed);

}  // namespace secret_code
