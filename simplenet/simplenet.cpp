#include "simplenet.h"

namespace SimpleNet {

// Least stand-in until the request layer lands.
void registerTypes() {}

} // namespace SimpleNet
