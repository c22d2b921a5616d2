#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// File versions of installed and carried binaries, for the check against
// downgrading: the version strings live in each binary's package note
// (PackageNote.h).

// A dotted (or comma-separated) version text packed into one number, one
// byte per component, the first in the most significant byte: "1.00" gives
// 0x01000000, "2.1.3" 0x02010300, "1, 0, 1, 0" 0x01000100. Each component is
// read as C's "%i" reads it (leading blanks, decimal, 0x hexadecimal or 0
// octal, up to the first character that does not fit) and keeps its low 8
// bits; an empty or non-numeric component ends the reading, as does the
// fourth; missing components count as 0.
std::uint32_t PackVersionString(std::string_view text);

// The value of `key` in the package note of the file at `path`. When `text`
// is given, the value is copied into it (at most size - 1 characters, then a
// NUL) and the number of characters copied is returned; otherwise 0. When
// `packed` is given, it receives the packed value: 0 for a file without the
// note or without the key.
std::size_t QueryVersionString(const QString& path, const QString& key, char* text,
                               std::size_t size, std::uint32_t* packed);
// The same for a binary already in memory, its bytes `image`.
std::size_t QueryVersionString(const QByteArray& image, const QString& key, char* text,
                               std::size_t size, std::uint32_t* packed);
