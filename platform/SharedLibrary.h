#pragma once

#include <string>

namespace vexa {

// A library loaded by name at the moment of use and freed when this object
// goes (an optional system library), or kept until the process ends (a
// module that has handed out objects, or that started threads of its own).
class SharedLibrary {
public:
    enum class Lifetime { UntilFreed, UntilExit };

    explicit SharedLibrary(const std::string& name, Lifetime lifetime = Lifetime::UntilFreed);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported function, or nullptr.
    void* Symbol(const char* name) const;
    // Why it did not load, as the dynamic loader says it ("" when it did).
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace vexa
