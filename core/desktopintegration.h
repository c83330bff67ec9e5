#pragma once

// The classes that fit the shell to the desktop.

#include "backbutton.h"
#include "cookiejar.h"
#include "menubar.h"
#include "networkdiskcache.h"
#include "windownotifier.h"
