/*
 * Reads a version from a program's package note, a JSON object, taken either from a file on disk
 * or from bytes in memory. It packs dotted version text into one 32-bit number, one byte per
 * component, so that versions compare as plain integers.
 */
#include "VersionInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PackageNote.h"

std::uint32_t PackVersionString(std::string_view text) {
    std::uint32_t packed = 0;
    int components = 0;
    std::size_t start = 0;
    while (components < 4) {
        const std::size_t end = std::min(text.find_first_of(".,", start), text.size());
        const std::string component(text.substr(start, end - start));
        char* stop = nullptr;
        // Base 0 accepts decimal, "0x" hex and leading-zero octal. Each component keeps its low 8
        // bits. For example, "1.2.300" packs 1, 2 and 300&0xFF=44, then shifts once more, giving
        // 0x01022C00.
        const long long number = std::strtoll(component.c_str(), &stop, 0);  // "%i"
        // For "1.x.3" reading stops at "x", and the result is 0x01000000.
        if (stop == component.c_str()) break;  // nothing numeric: the reading ends
        packed = (packed << 8) | (static_cast<std::uint64_t>(number) & 0xFF);
        ++components;
        if (end == text.size()) break;
        start = end + 1;
    }
    for (; components < 4; ++components) packed <<= 8;
    return packed;
}

namespace {

std::size_t VersionInNote(const std::optional<std::string>& note, const QString& key, char* text,
                          std::size_t size, std::uint32_t* packed) {
    // Zeroed first, so a missing note, JSON that is not an object, or a value that is not a string
    // reads as version 0.
    if (packed) *packed = 0;
    if (!note) return 0;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(*note));
    const QJsonValue value = json.object().value(key);
    if (!value.isString()) return 0;
    const std::string found = value.toString().toStdString();

    std::size_t copied = 0;
    // Copies at most size-1 bytes and always terminates the text. The return value is the count
    // copied, 0 when no buffer is given.
    if (text && size > 0) {
        copied = std::min(found.size(), size - 1);
        std::memcpy(text, found.data(), copied);
        text[copied] = '\0';
    }
    if (packed) *packed = PackVersionString(found);
    return copied;
}

}  // namespace

std::size_t QueryVersionString(const QString& path, const QString& key, char* text,
                               std::size_t size, std::uint32_t* packed) {
    return VersionInNote(vexa::ReadPackageNote(path.toStdString()), key, text, size, packed);
}

std::size_t QueryVersionString(const QByteArray& image, const QString& key, char* text,
                               std::size_t size, std::uint32_t* packed) {
    const std::string_view bytes(image.constData(), static_cast<std::size_t>(image.size()));
    return VersionInNote(vexa::PackageNoteOf(bytes), key, text, size, packed);
}
