#include "engine/download/package_signature.h"

#include <stdexcept>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "net/http_send.h"
#include "platform/clock.h"
#include "remote/exchange_lines.h"
#include "remote/redirect_location.h"
#include "trust/policy_pin.h"
#include "trust/signature_check.h"
#include "trust/signing_keys.h"
#include "trust/version_floor.h"

namespace engine {
namespace {

constexpr const char* kMimeSignature = "application/octet-stream";

// A signature answer larger than any signature is refused before it grows further.
class SignatureTooLarge : public std::runtime_error {
 public:
  SignatureTooLarge() : std::runtime_error("answer larger than 64 KiB") {}
};

trust::CalendarDate Today(const remote::ServiceContext& services) {
  const platform::LocalDateTime now = platform::ToLocal(services.now());
  return {now.year, now.month, now.day};
}

std::string Optional(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : ""; }

}  // namespace

PackageSignature::PackageSignature(TdtmUpdate& engine, std::string package_url, std::int32_t published_version)
    : engine_(engine), package_url_(std::move(package_url)), published_version_(published_version) {
  // Held bytes of a resumed package, or a package the streamed hash does not cover, are read from
  // disk: seconds for a large one.
  hash_.BetweenBlocks = engine_.services().keep_responsive;
}

PackageSignature::PackageSignature(TdtmUpdate& engine, std::string delta_url, std::int32_t published_version,
                                   std::int32_t from)
    : PackageSignature(engine, std::move(delta_url), published_version) {
  delta_from_ = from;
}

PackageSignature::~PackageSignature() = default;

void PackageSignature::Fail(const std::string& code, const std::string& lines) const {
  throw std::runtime_error(code + base::kCrLf + lines + "Url:" + base::EscapeControl(SignatureUrl()));
}

void PackageSignature::Fetch() {
  const config::Settings& settings = engine_.settings();
  if (settings.signature_mode == config::SignatureMode::kOff) return;
  const bool required =
      settings.signature_mode == config::SignatureMode::kRequire || trust::PolicyPinned(engine_.sPastaNova);
  std::vector<trust::PublicKey> keys;
  try {
    keys = trust::TrustedKeys(settings.signature_keys);
  } catch (const std::exception& e) {
    Fail("ERRO-016", std::string(e.what()) + base::kCrLf);
  }
  if (const std::optional<std::string> text = Download(required)) Accept(*text, keys);
}

std::optional<std::string> PackageSignature::Download(bool required) {
  const std::string crlf = base::kCrLf;
  net::THTTPSend http;
  std::string url = SignatureUrl();
  const auto get = [&http, this](const std::string& address) {
    engine_.ConfiguraHTTP(http, kMimeSignature);
    http.Sock.OnStatus = [&http](net::TSock&, net::THookSocketReason, const std::string&) {
      if (http.Document.Size() > kMaxSignatureBytes) throw SignatureTooLarge();
    };
    http.HTTPMethod("GET", address);
  };
  try {
    get(url);
    if (remote::TakeRedirect(http, url) && !url.empty()) get(url);
  } catch (const SignatureTooLarge& e) {
    // A large page from a server that answers every address is no signature either.
    if (required || http.Document.Bytes().starts_with("untrusted comment:")) {
      Fail("ERRO-011", std::string("Signature does not verify: ") + e.what() + crlf);
    }
    if (!delta_from_) {
      engine_.Note(
          "Aviso: o pacote não tem assinatura publicada (a resposta não é uma assinatura); o download "
          "segue sem verificação");
    }
    return std::nullopt;
  }

  // A server that answers every address (an error page sent with 200, a catch-all rewrite) has
  // published no signature either; a text that starts as one and is not whole is a bad one.
  const bool answered = engine_.DownloadOK(http) && http.ResultCode == 200;
  const bool looks_like_signature = answered && http.Document.Bytes().starts_with("untrusted comment:");
  if (!looks_like_signature && !(answered && required)) {
    if (required) Fail("ERRO-010", "Signature missing" + crlf + remote::ExchangeAndProxyLines(http));
    // A delta without one is weighed by its caller against the package's.
    if (delta_from_) return std::nullopt;
    // Nothing to check against: the update goes on as it always did. Only a headless run says so.
    engine_.Note("Aviso: o pacote não tem assinatura publicada (" + remote::ExchangeSummary(http) +
                 "); o download segue sem verificação");
    return std::nullopt;
  }
  return std::string(http.Document.Bytes());
}

void PackageSignature::Accept(const std::string& text, const std::vector<trust::PublicKey>& keys) {
  const std::string crlf = base::kCrLf;
  trust::SignatureFile signature;
  try {
    signature = trust::ParseSignatureFile(text);
  } catch (const trust::SignatureFormatError& e) {
    Fail("ERRO-011", std::string("Signature does not verify: malformed, ") + e.what() + crlf);
  }
  const std::string key_id = trust::KeyIdText(signature.key_id);
  const trust::PublicKey* key = trust::FindKey(keys, signature.key_id);
  if (key == nullptr) Fail("ERRO-012", "Unknown key id:" + key_id + crlf);
  if (!trust::TrustedCommentSigned(signature, *key)) {
    Fail("ERRO-011",
         "Signature does not verify: trusted comment not signed by the key" + crlf + "Key id:" + key_id + crlf);
  }
  const trust::PackageTerms terms = trust::ParsePackageTerms(signature.trusted_comment);
  CheckTerms(terms);
  // Said before the download: such a signature could only be checked with the whole package in memory.
  if (!signature.prehashed && *terms.size > trust::kLegacySignedBytesMax) {
    Fail("ERRO-011",
         "Signature does not verify: a legacy signature (not prehashed) covers the package's bytes "
         "themselves, which would have to be read whole into memory; a package of more than " +
             std::to_string(trust::kLegacySignedBytesMax) +
             " bytes must be signed prehashed (minisign's default, without -l)" + crlf +
             "Signed size:" + std::to_string(*terms.size) + crlf + "Key id:" + key_id + crlf);
  }
  signature_ = signature;
  key_ = *key;
  terms_ = terms;
}

void PackageSignature::CheckTerms(const trust::PackageTerms& terms) const {
  const std::string crlf = base::kCrLf;
  // An unknown published number cannot be matched: an old signed package could then be replayed.
  if (!terms.version || *terms.version != published_version_ || published_version_ <= 0) {
    Fail("ERRO-013", "Signed version:" + (terms.version ? std::to_string(*terms.version) : "") + crlf +
                         "Published version:" + std::to_string(published_version_) + crlf);
  }
  // A package's signature offered for a delta, or a delta's for the package, is refused: each binds
  // other bytes to other terms.
  if (terms.names_from != delta_from_.has_value() || (delta_from_ && terms.from != delta_from_)) {
    Fail("ERRO-013", "Signed from:" + (terms.from ? std::to_string(*terms.from) : "") + crlf +
                         "Installed version:" + (delta_from_ ? std::to_string(*delta_from_) : "") + crlf);
  }
  // A signature stays valid until it expires: an older signed package replayed by a server must
  // not take an installation back below what it has verified already.
  std::optional<std::int32_t> highest;
  try {
    highest = trust::HighestVerifiedVersion(engine_.sPastaNova);
  } catch (const std::exception& e) {
    Fail("ERRO-017", "Signed version:" + std::to_string(*terms.version) + crlf +
                         "Highest version verified here: unknown (" + e.what() + ")" + crlf);
  }
  if (highest && *terms.version < *highest) {
    Fail("ERRO-017", "Signed version:" + std::to_string(*terms.version) + crlf +
                         "Highest version verified here:" + std::to_string(*highest) + crlf);
  }
  const trust::CalendarDate today = Today(engine_.services());
  if (!terms.expires || *terms.expires < today) {
    Fail("ERRO-015", "Expires:" + (terms.expires ? trust::DateText(*terms.expires) : "") + crlf +
                         "Today:" + trust::DateText(today) + crlf);
  }
  if (!terms.size) Fail("ERRO-014", "Signed size:" + crlf + "Received size:" + crlf);
}

net::THttpDocument::Tap PackageSignature::Tap() {
  return [this](std::int64_t offset, const char* data, std::size_t length) { hash_.Feed(offset, data, length); };
}

void PackageSignature::CheckPackage(const std::string& path, std::int64_t size) {
  if (!signature_) return;
  const std::string crlf = base::kCrLf;
  const std::string key_id = trust::KeyIdText(key_.id);
  if (*terms_.size != size) {
    Fail("ERRO-014", "Signed size:" + Optional(terms_.size) + crlf + "Received size:" + std::to_string(size) + crlf);
  }
  if (!trust::FileSignatureValid(*signature_, key_, path, size, hash_)) {
    Fail("ERRO-011", "Signature does not verify: the package's bytes do not match" + crlf + "Key id:" + key_id + crlf);
  }
  trust::RecordVerifiedVersion(engine_.sPastaNova, *terms_.version);
  if (terms_.policy_require && !trust::PolicyPinned(engine_.sPastaNova)) {
    trust::PinPolicy(engine_.sPastaNova, key_id, signature_->trusted_comment);
  }
  // The comment is the publisher's text: shown on a terminal, it must not steer it.
  engine_.Note("Assinatura verificada: chave " + key_id + ", \"" + base::EscapeControl(signature_->trusted_comment) +
               "\"");
}

}  // namespace engine
