// The HTTP layer of othello-web: every request of an httplib server goes to
// WebHandle, bodies above WEB_BODY_MAX refused before they are read whole.
#pragma once
#include <cstdio>

#include <httplib.h>

#include "web_api.h"

// Routes every method and path of `http` to `server`; with `log` set, one line
// per request goes there.
void WebServe(httplib::Server& http, WebServer& server, FILE* log);
