#include "web_http.h"

void WebServe(httplib::Server& http, WebServer& server, FILE* log) {
  http.set_payload_max_length(WEB_BODY_MAX);
  // An answer is written in pieces: without this each waits for the client's delayed ACK.
  http.set_tcp_nodelay(true);
  const auto handle = [&server, log](const httplib::Request& request, httplib::Response& response) {
    WebRequest web{request.method, request.path, {}, request.body};
    for (const auto& [key, value] : request.params) web.query.emplace(key, value);
    const WebAnswer answer = WebHandle(server, web);
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
    if (log != nullptr) {
      std::fprintf(log, "%s %s %d\n", request.method.c_str(), request.path.c_str(), answer.status);
      std::fflush(log);
    }
  };
  http.Get(".*", handle);
  http.Post(".*", handle);
  http.Put(".*", handle);
  http.Delete(".*", handle);
  http.Patch(".*", handle);
}
