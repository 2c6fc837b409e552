// libcurl-based test client.
#include "support/curl_client.hpp"

#include <curl/curl.h>

#include "support/text.hpp"

namespace tovik::test_support {
namespace {

// libcurl may deliver the body in several pieces, none null-terminated. Returning any count other
// than the full one would abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Called once per header line. "Content-Type: text/html" is stored under "content-type" as
// "text/html"; a repeated name overwrites the map entry but keeps all its lines in header_lines.
size_t append_header(char* data, size_t size, size_t count, void* out) {
  auto* reply = static_cast<CurlReply*>(out);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A status line starts a new response, for example after 100 Continue, so only the last
  // response's headers remain.
  if (line.starts_with("HTTP/")) {
    reply->header_lines.clear();
    reply->headers.clear();
  }
  reply->header_lines.push_back(line);
  if (auto colon = line.find(':'); colon != std::string::npos) {
    reply->headers[support::ascii_lowercase(line.substr(0, colon))] =
        std::string(support::trim_white_space(line.substr(colon + 1)));
  }
  return size * count;
}

}  // namespace

// Failures are reported through reply.error with status 0; the body may then hold whatever arrived
// before the failure.
CurlReply curl_perform(const CurlRequest& request) {
  CurlReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Bypasses any proxy, including one set in the environment, so loopback addresses are reached
  // directly.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (request.send_body) {
    // libcurl does not copy this data, so request.body must outlive the transfer. The explicit
    // size lets zero bytes through.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = curl_easy_strerror(code);
  }
  // The transfer reads this list, so it is freed only afterwards.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

CurlReply curl_get(const std::string& url, std::vector<std::string> headers) {
  return curl_perform({.method = "GET", .url = url, .headers = std::move(headers)});
}

}  // namespace tovik::test_support
