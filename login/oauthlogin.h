#pragma once

// Least stand-in until the OAuth login lands.

#include "login.h"

namespace ZelkoApp {

class OAuthLogin : public LoginMethod
{
    Q_OBJECT
public:
    using LoginMethod::LoginMethod;
};

} // namespace ZelkoApp
