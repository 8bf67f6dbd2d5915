#pragma once

#include "engine/dtm_update.h"

namespace engine {

// Forgets the session the bar follows when the session's scope ends, on every path: the hook must
// never reach a freed session.
class EsqueceSessaoAtual {
 public:
  explicit EsqueceSessaoAtual(TdtmUpdate& engine) : engine_(engine) {}
  ~EsqueceSessaoAtual() { engine_.httpAtual = nullptr; }
  EsqueceSessaoAtual(const EsqueceSessaoAtual&) = delete;
  EsqueceSessaoAtual& operator=(const EsqueceSessaoAtual&) = delete;

 private:
  TdtmUpdate& engine_;
};

}  // namespace engine
