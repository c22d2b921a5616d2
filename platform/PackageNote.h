#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// The package metadata an ELF binary carries about itself: the text of its
// FDO package note (owner "FDO", type 0xcafe1a7e, in a note segment), a JSON
// object such as {"type":"deb","name":"vexa-saver","version":"1.1.0",
// "FileVersion":"1.1.0.0"}. Nothing when the file cannot be read, is not an
// ELF file of this machine's byte order, or carries no such note.
std::optional<std::string> ReadPackageNote(const std::string& path);
// The same note of a binary already in memory, its bytes `image`.
std::optional<std::string> PackageNoteOf(std::string_view image);

}  // namespace vexa
