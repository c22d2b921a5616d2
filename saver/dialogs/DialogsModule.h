#pragma once

#include <cstdint>

// The settings dialogs are a module of their own (they bring Qt Widgets),
// loaded from the private library directory by the configure mode and by
// nothing else. Its C entry points are looked up with dlsym.
namespace vexa::dialogs {

constexpr const char* kModuleFileName = "libvexa-dialogs.so";
// Raised whenever the entry points change: a module of another build is
// then refused instead of called.
constexpr std::uint32_t kModuleInterface = 1;
constexpr const char* kInterfaceSymbol = "VexaDialogsInterface";
constexpr const char* kRunSymbol = "VexaDialogsRun";
using InterfaceFn = std::uint32_t (*)();
// The main settings dialog, modal, until it closes: 0 when it ran, 1 when
// there was no display to show it on (after saying so).
using RunFn = int (*)();

}  // namespace vexa::dialogs
