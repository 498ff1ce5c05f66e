/*
 * Gives callers the library's version as a plain character pointer.
 */
#pragma once

namespace meshops {
const char* version();
}
