#pragma once

namespace SimpleNet {

// Registers the module "hollin.Mobile.SimpleNet".
void registerTypes();

} // namespace SimpleNet
