#include "PackageNote.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

// The notes are read by hand with glibc's <elf.h>: a walk over the program
// headers is too small a job to take on libelf for.
namespace vexa {
namespace {

constexpr char kOwner[] = "FDO";
constexpr std::uint32_t kPackageNoteType = 0xcafe1a7e;
// No binary of ours has notes this large; a corrupt size must not make us
// allocate whatever it says.
constexpr std::uint64_t kMaxNotesSize = 1 << 20;

std::uint64_t Align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// Reads `size` bytes at `offset` of the binary into `out`; false when the
// binary has no such bytes.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

template <typename Ehdr, typename Phdr>
std::optional<std::string> FindNote(const ReadAt& read) {
    Ehdr header{};
    if (!read(0, &header, sizeof header)) return std::nullopt;
    if (header.e_phentsize != sizeof(Phdr)) return std::nullopt;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr segment{};
        if (!read(header.e_phoff + std::uint64_t{i} * sizeof(Phdr), &segment, sizeof segment))
            return std::nullopt;
        if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNotesSize) continue;
        std::vector<char> notes(segment.p_filesz);
        if (!read(segment.p_offset, notes.data(), notes.size())) continue;
        // Every note: name size, text size, type, then name and text, each
        // padded to 4 bytes (the padding of notes in 64-bit files too).
        std::uint64_t at = 0;
        while (at + 12 <= notes.size()) {
            std::uint32_t nameSize, textSize, type;
            std::memcpy(&nameSize, &notes[at], 4);
            std::memcpy(&textSize, &notes[at + 4], 4);
            std::memcpy(&type, &notes[at + 8], 4);
            const std::uint64_t name = at + 12;
            const std::uint64_t text = name + Align4(nameSize);
            if (text + textSize > notes.size()) break;
            if (type == kPackageNoteType && nameSize == sizeof kOwner &&
                std::memcmp(&notes[name], kOwner, sizeof kOwner) == 0) {
                std::string value(&notes[text], textSize);
                value.resize(std::strlen(value.c_str()));  // the text ends at its NUL
                return value;
            }
            at = text + Align4(textSize);
        }
    }
    return std::nullopt;
}

std::optional<std::string> NoteOf(const ReadAt& read) {
    unsigned char ident[EI_NIDENT];
    if (!read(0, ident, sizeof ident)) return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    const int nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != nativeOrder) return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64) return FindNote<Elf64_Ehdr, Elf64_Phdr>(read);
    if (ident[EI_CLASS] == ELFCLASS32) return FindNote<Elf32_Ehdr, Elf32_Phdr>(read);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadPackageNote(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return NoteOf([&](std::uint64_t offset, void* out, std::size_t size) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(
            in.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
    });
}

std::optional<std::string> PackageNoteOf(std::string_view image) {
    return NoteOf([&](std::uint64_t offset, void* out, std::size_t size) {
        if (offset > image.size() || size > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, size);
        return true;
    });
}

}  // namespace vexa
