#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace ZelkoApp {

// A cookie jar that can be emptied.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    void clear() { setAllCookies({}); }
};

} // namespace ZelkoApp
