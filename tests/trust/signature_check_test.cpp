// The minisign check over libsodium, on both builds, against a key pair and signatures that the
// real minisign tool made for this test run (scripts/support/signing-test-files).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/system_info.h"
#include "tests/fixtures/wine_path.h"
#include "trust/public_key.h"
#include "trust/signature_check.h"
#include "trust/signature_file.h"
#include "trust/streamed_hash.h"
#include "trust/trusted_comment.h"

namespace {

// Binary mode keeps Windows from translating line ends, which would change the sizes and the
// signed bytes. A file that cannot be opened gives an empty string, not an error, so a missing
// test file shows up only in a later check.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// SetUp runs before each test of this fixture and leaves it the folder, the parsed key and the
// size of package.7z. The folder ends with a separator, so the tests append file names to it
// directly.
class SignatureCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::EnvironmentVariable("VEXA_SIGNING_DIR");
    // GTEST_SKIP returns from SetUp, and gtest then does not run the test's body, so the tests may
    // take the files for granted.
    if (dir_.empty()) GTEST_SKIP() << "needs the signing test files (VEXA_SIGNING_DIR)";
#ifdef _WIN32
    dir_ = testing_support::WinePath(dir_) + "\\";
#else
    dir_ += "/";
#endif
    const std::string pub = Read(dir_ + "key.pub");
    // The key is what follows the first line, which is a comment. Without any line end, find gives
    // npos, npos + 1 wraps to 0 and the whole text is taken. The line end after the key stays, as
    // ParsePublicKey trims it.
    key_line_ = pub.substr(pub.find('\n') + 1);
    const auto key = trust::ParsePublicKey(key_line_);
    ASSERT_TRUE(key.has_value());
    key_ = *key;
    size_ = static_cast<std::int64_t>(Read(dir_ + "package.7z").size());
  }

  trust::SignatureFile Signature(const std::string& name) { return trust::ParseSignatureFile(Read(dir_ + name)); }

  std::string dir_;
  std::string key_line_;
  trust::PublicKey key_{};
  std::int64_t size_ = 0;
};

TEST_F(SignatureCheckTest, AGoodPackageVerifiesAndATamperedOneDoesNot) {
  // The same package is signed in both forms: the first signature covers a BLAKE2b digest of the
  // file, the legacy one the bytes themselves, and both must give the same answers.
  for (const char* name : {"package.7z.minisig", "package.7z.legacy.minisig"}) {
    SCOPED_TRACE(name);
    const trust::SignatureFile signature = Signature(name);
    EXPECT_EQ(signature.prehashed, std::string(name) == "package.7z.minisig");
    EXPECT_EQ(signature.key_id, key_.id);
    EXPECT_TRUE(trust::TrustedCommentSigned(signature, key_));
    EXPECT_EQ(signature.trusted_comment, "version=247 size=" + std::to_string(size_) + " expires=2099-12-31");
    // Nothing is fed to this hash, so the prehashed check has to read the file itself.
    trust::StreamedHash fresh;
    EXPECT_TRUE(trust::FileSignatureValid(signature, key_, dir_ + "package.7z", size_, fresh));
    trust::StreamedHash other;
    // The size passed is still that of package.7z, so tampered.7z must be at least as long: the
    // legacy way throws on a shorter file instead of answering false. The separate hash object
    // keeps anything from the good file out of this check.
    EXPECT_FALSE(trust::FileSignatureValid(signature, key_, dir_ + "tampered.7z", size_, other));

    trust::SignatureFile moved = signature;
    // Only the comment differs in the copy, version 247 becoming 999. The global signature covers
    // the file signature followed by the comment, so it no longer fits, although the file
    // signature is untouched.
    moved.trusted_comment = "version=999 size=" + std::to_string(size_) + " expires=2099-12-31";
    EXPECT_FALSE(trust::TrustedCommentSigned(moved, key_)) << "the comment is bound to the signature";
  }
}

TEST_F(SignatureCheckTest, TheHashStreamedWhileWritingIsUsedOnlyWhenItCoversTheWholeFile) {
  const std::string bytes = Read(dir_ + "package.7z");
  const trust::SignatureFile signature = Signature("package.7z.minisig");

  // Fed in order, in blocks, after a false start that a redirect or a restart would cause.
  trust::StreamedHash streamed;
  streamed.Feed(0, "a false start", 13);
  // The first block is at offset 0 again, which has to discard the 13 bytes fed before. The last
  // block is cut to what is left: 40000 bytes would go as 16384, 16384 and 7232.
  for (std::size_t at = 0; at < bytes.size(); at += 16384) {
    streamed.Feed(static_cast<std::int64_t>(at), bytes.data() + at, std::min<std::size_t>(16384, bytes.size() - at));
  }
  EXPECT_TRUE(trust::FileSignatureValid(signature, key_, dir_ + "package.7z", size_, streamed));
  // A valid answer alone would not show that the stream was used, since reading the file gives the
  // same one; this tells the two ways apart.
  EXPECT_TRUE(streamed.LastDigestStreamed());

  // Streamed bytes that were not the file's (a gap): the file is read instead, and decides.
  trust::StreamedHash gap;
  gap.Feed(0, bytes.data(), 100);
  // Bytes 100 to 199 are never fed. The package must be longer than 200 bytes, or the length
  // passed here would wrap around.
  gap.Feed(200, bytes.data() + 200, bytes.size() - 200);
  EXPECT_TRUE(trust::FileSignatureValid(signature, key_, dir_ + "package.7z", size_, gap));
  EXPECT_FALSE(gap.LastDigestStreamed());

  // Nothing streamed: the file itself is read and decides.
  trust::StreamedHash tampered;
  EXPECT_FALSE(trust::FileSignatureValid(signature, key_, dir_ + "tampered.7z", size_, tampered));
}

TEST(PublicKeyTest, OnlyMinisignPublicKeysAreTaken) {
  EXPECT_FALSE(trust::ParsePublicKey("").has_value());
  EXPECT_FALSE(trust::ParsePublicKey("not base64 at all!").has_value());
  // A signature line (algorithm "ED", 74 bytes) is not a key.
  EXPECT_FALSE(
      trust::ParsePublicKey(
          "RUSF8au0yaJeeIKXOwPFlE1bi8r0/D1Q3Iyg1AdLbxpi9EC+opulPB7DG9eoaSn61O0hjlw2wJYMo6pJk6I45nIoKT4CxgCdUgA=")
          .has_value());
  // Blanks and line ends around the line are trimmed before decoding. What is left is 56
  // characters for 42 bytes, so it needs no padding.
  const auto key = trust::ParsePublicKey("  RWSF8au0yaJeeMUAn9jJgy8gf1aKKrqVuJMRqkomRjIvVMsAcUJgygkA \r\n");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(trust::KeyIdText(key->id), "785EA2C9B4ABF185") << "as minisign prints it";
}

TEST(SignatureFileTest, MalformedFilesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string sig =
      "RUSF8au0yaJeeIKXOwPFlE1bi8r0/D1Q3Iyg1AdLbxpi9EC+opulPB7DG9eoaSn61O0hjlw2wJYMo6pJk6I45nIoKT4CxgCdUgA=";
  const std::string global = "DTVkXJCJd8FJTixnNuifIzM0tGWEmMxpG9Zod81leVuKnD856tet9TmnRo9hVt4EQ5YzlEXrx+7RcLrZJuT6Dg==";
  // Each case breaks one thing in an otherwise well-formed text, and the exact reason is compared,
  // so a refusal on other grounds does not pass. For the unknown algorithm, "QU" in place of "RU"
  // changes only the first decoded byte, from E to A: "ED" becomes "AD" and the length stays
  // right.
  for (const Case& c : {
           // The line end after the third line must not count as the start of a fourth.
           Case{"three lines", "untrusted comment: x\n" + sig + "\ntrusted comment: y\n", "fewer than four lines"},
           Case{"no untrusted comment", "comment: x\n" + sig + "\ntrusted comment: y\n" + global + "\n",
                "no untrusted comment line"},
           Case{"no trusted comment", "untrusted comment: x\n" + sig + "\ncomment: y\n" + global + "\n",
                "no trusted comment line"},
           Case{"short signature", "untrusted comment: x\nRUSF8au0\ntrusted comment: y\n" + global + "\n",
                "the signature line is not valid"},
           Case{"unknown algorithm",
                "untrusted comment: x\n" + std::string("QU") + sig.substr(2) + "\ntrusted comment: y\n" + global + "\n",
                "unknown signature algorithm"},
           Case{"short global", "untrusted comment: x\n" + sig + "\ntrusted comment: y\nDTVk\n",
                "the global signature line is not valid"},
       }) {
    SCOPED_TRACE(c.name);
    try {
      trust::ParseSignatureFile(c.text);
      // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL would
      // leave the test.
      ADD_FAILURE() << "accepted";
    } catch (const trust::SignatureFormatError& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
  // With Windows line ends, the carriage return must not stay in the comment: the comment is part
  // of the signed bytes, and one character more would make its signature fail.
  const trust::SignatureFile crlf =
      trust::ParseSignatureFile("untrusted comment: x\r\n" + sig + "\r\ntrusted comment: a b\r\n" + global + "\r\n");
  EXPECT_EQ(crlf.trusted_comment, "a b");
  EXPECT_TRUE(crlf.prehashed);
}

TEST(TrustedCommentTest, TheTermsAreReadWordByWord) {
  const trust::PackageTerms all =
      trust::ParsePackageTerms("version=247 size=1048576 expires=2027-03-31 policy=require");
  EXPECT_EQ(all.version, 247);
  EXPECT_EQ(all.size, 1048576);
  // ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(all.expires.has_value());
  EXPECT_EQ(trust::DateText(*all.expires), "2027-03-31");
  EXPECT_TRUE(all.policy_require);

  // Terms that are unknown or malformed are left unset and do not make the parser throw: a sign or
  // a trailing letter spoils a number, the date must exist in the calendar, and of the two policy
  // values tried only "require" counts. 2028 is a leap year, so the same day is taken there.
  const trust::PackageTerms odd =
      trust::ParsePackageTerms("timestamp:1 version=-3 size=12x expires=2027-02-29 policy=maybe note=hi");
  EXPECT_FALSE(odd.version.has_value());
  EXPECT_FALSE(odd.size.has_value());
  EXPECT_FALSE(odd.expires.has_value()) << "no 29 February in 2027";
  EXPECT_FALSE(odd.policy_require);
  EXPECT_TRUE(trust::ParsePackageTerms("expires=2028-02-29").expires.has_value());
}

}  // namespace
