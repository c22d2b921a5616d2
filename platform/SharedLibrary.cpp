/*
 * Wraps dlopen, dlsym and dlclose: the handle opened in the constructor serves Symbol lookups
 * until the destructor closes it.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace vexa {

SharedLibrary::SharedLibrary(const std::string& name, Lifetime lifetime)
    : m_handle(dlopen(name.c_str(),
                      RTLD_NOW | RTLD_LOCAL | (lifetime == Lifetime::UntilExit ? RTLD_NODELETE : 0))) {
    if (!m_handle) {
        const char* why = dlerror();
        m_error = why ? why : "cannot be loaded";
    }
}

SharedLibrary::~SharedLibrary() {
    if (m_handle) dlclose(m_handle);
}

void* SharedLibrary::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

}  // namespace vexa
