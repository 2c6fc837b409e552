// The redirect rule of every client that talks to the maker's service, in the
// form the HTTP client asks for it: resolve the Location, then apply the
// allow-list and the hop limit.
#pragma once

#include "support/http_client.hpp"

namespace tovik::auth {

support::RedirectPolicy service_redirect_policy();

}  // namespace tovik::auth
