// The machine's own addresses, for tests of what listens where.
#pragma once

#include <string>

namespace testing_support {

// An up IPv4 address of this machine other than a loopback one, or "" when it has none.
std::string NonLoopbackAddress();

}  // namespace testing_support
