#pragma once

#include "testhttpserver.h"

#include <QByteArray>

// The standard routes of the loopback test server, for request tests:
//   /json             200, a JSON object                 /emptyjson   200, "{}"
//   /empty            200, no body                        /text        200, text that is not JSON
//   /notfound         404                                 /error       500
//   /unauthorized     401 always                          /auth-once   401 for the first request, then 200 JSON
//   /stall            never answers (no headers)          /delay?ms=N  200 JSON after N ms
//   /partial?size=N   headers and half the body, then a stall
//   /cut?size=N       headers and half the body, then the connection closes
//   /large?size=N&chunk=M   N bytes of pattern(), written in chunks of M (default 64 KiB) as the socket drains
//   /echo             200 JSON of the request: method, path, query, headers (lower-case names), body
//   /redirect?to=URL  302 to URL (percent-encoded in the query)
//   /trickle?size=N&bytes=K&ms=T   N bytes of pattern(), K bytes every T ms (a slow, steady body)
//   /chunked-stall    a chunked body whose last chunk never comes, the connection held open
//   /chunked-garbled  a chunked body whose second chunk announces 2 GiB and sends 3 bytes, the connection held open
namespace TestRoutes {

void install(TestHttpServer &server);

// The bytes that /large, /partial and /cut send: offset .. offset + size of a fixed, non-repeating-per-KiB
// sequence.
QByteArray pattern(qint64 offset, qint64 size);

} // namespace TestRoutes
