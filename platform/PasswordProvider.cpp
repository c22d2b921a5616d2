/*
 * Hands out one function-local static provider whose check answers true for any window.
 */
#include "PasswordProvider.h"

namespace vexa {
namespace {

class CSessionLockerProvider final : public IPasswordProvider {
public:
    bool VerifyPassword(std::uint64_t) override { return true; }
};

}  // namespace

IPasswordProvider& SystemPasswordProvider() {
    static CSessionLockerProvider provider;
    return provider;
}

}  // namespace vexa
