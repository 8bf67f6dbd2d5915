#pragma once

#include <string>

#include "net/http_send.h"
#include "remote/service_context.h"

namespace remote {

// The remote URL directory: addresses published under a key, read at run time.
class TGet {
 public:
  TGet() = delete;

  // The directory's value for the key without its double quotes; empty when the key is missing,
  // null, or the lookup fails after its retries, and, without asking anyone, when the settings
  // name no usable base address.
  static std::string GetUrl(const ServiceContext& context, const std::string& sChave);

  // Prepares the session for its next lookup request.
  static void PreparaHTTP(net::THTTPSend& http, const std::string& sMimeType);

  // No socket error and a status from 100 to 299.
  static bool RetornoOK(const net::THTTPSend& http);
};

}  // namespace remote
