#pragma once

#include "filedownload.h"
#include "jsonrequest.h"
#include "oauthhooks.h"
#include "request.h"
#include "requesthooks.h"
#include "requestmanager.h"

namespace SimpleNet {

// Registers the module "hollin.Mobile.SimpleNet".
void registerTypes();

} // namespace SimpleNet
