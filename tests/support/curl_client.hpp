// A real HTTP client (libcurl) for tests of loopback servers.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovik::test_support {

struct CurlReply {
  long status = 0;   // 0 when the transfer failed
  std::string error; // curl's text when it failed
  std::map<std::string, std::string> headers;  // names lower-cased; last one wins
  std::vector<std::string> header_lines;       // as received, without CR LF
  std::string body;
};

struct CurlRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  bool send_body = false;
};

CurlReply curl_perform(const CurlRequest& request);
CurlReply curl_get(const std::string& url, std::vector<std::string> headers = {});

}  // namespace tovik::test_support
