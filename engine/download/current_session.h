#pragma once

#include "engine/dtm_update.h"

namespace engine {

// Forgets the session the bar follows when the session's scope ends, on every path: the hook must
// never reach a freed session.
class ForgetCurrentSession {
 public:
  explicit ForgetCurrentSession(TdtmUpdate& engine) : engine_(engine) {}
  ~ForgetCurrentSession() { engine_.httpAtual = nullptr; }
  ForgetCurrentSession(const ForgetCurrentSession&) = delete;
  ForgetCurrentSession& operator=(const ForgetCurrentSession&) = delete;

 private:
  TdtmUpdate& engine_;
};

}  // namespace engine
