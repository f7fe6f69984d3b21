/*
 * Holds the six shared download figures, all zero until written.
 */
#include "base/download_wait.h"

std::array<std::int32_t, 6>& downloadStatus() {
    static std::array<std::int32_t, 6> status{};
    return status;
}
