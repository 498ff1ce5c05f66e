/*
 * Hands out the version as a literal with static lifetime.
 */
#include "meshops/version.h"

namespace meshops {
const char* version() { return "0.2.0"; }
}
