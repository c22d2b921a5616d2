#pragma once

#include <string>

namespace vexa {

// An optional system library loaded by name at the moment of use and freed
// when this object goes.
class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported function, or nullptr.
    void* Symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

}  // namespace vexa
