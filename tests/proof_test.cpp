/*
 * Checks the hash, the keyed hash and the proof built on it, then the secret file that supplies
 * the key. The layers are tested from the bottom up: published vectors pin sha256 and hmacSha256,
 * and the proof test then uses hmacSha256 as its reference, so a failure in an early test can
 * explain later ones. The last tests run loadSecret against a scratch settings folder, once with a
 * fake disk that refuses to create the file.
 */
#include "app/proof.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/sha256.h"
#include "base/storage.h"
#include "fake_files.h"
#include "test_util.h"

namespace mirvalet {
namespace {

using testing::slurp;

// Turns each pair of hex digits into one byte, so "0102" gives the bytes 1 and 2. An odd last
// digit is dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string hexText(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// FIPS 180-4's examples and the lengths around the padding's edges (55, 56,
// 64 bytes: one block or two), with the million "a" of the old test set.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string in;
    std::string_view want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(sha256(c.in)), c.want) << c.in.size() << " bytes";
    // The same bytes in uneven pieces give the same digest.
    Sha256 h;
    // Piece lengths run 1, 4, 13, 40, 24, 73 and so on. The remainder plus one stays within 1 to
    // 97, so the loop moves forward each time. The fifth piece covers bytes 58 to 81 and so
    // crosses the 64-byte block edge. substr shortens the last piece, and the empty input reaches
    // finish() with no update at all.
    for (size_t at = 0, step = 1; at < c.in.size(); at += step, step = step * 3 % 97 + 1) {
      h.update(std::string_view(c.in).substr(at, step));
    }
    EXPECT_EQ(hexOf(h.finish()), c.want) << c.in.size() << " bytes in pieces";
  }
}

// RFC 4231's cases 1 to 4, 6 and 7 (5 is a cut-short output, which the
// program does not use); 6 and 7 have keys longer than a block.
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::string key, data;
    std::string_view want;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {hexText("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hexOf(hmacSha256(c.key, {c.data})), c.want) << c.data;
    // Parts are hashed as their join.
    std::string_view d = c.data;
    // The empty middle part must add nothing to the hash. The data needs at least 3 bytes here,
    // since substr(3) throws on anything shorter.
    EXPECT_EQ(hexOf(hmacSha256(c.key, {d.substr(0, 3), "", d.substr(3)})), c.want) << c.data;
  }
}

TEST(Proof, CoversTheChallengeTheStatusAndTheBody) {
  const std::string secret(64, 'a');
  const std::string p = proofOf(secret, "challenge-000001", 200, "{\"ok\":true}\n");
  // Spells out the exact message under the key: challenge, newline, status in decimal, newline,
  // body. The checks below change one input at a time, so each of the four must affect the proof.
  EXPECT_EQ(p, hexOf(hmacSha256(secret, {"challenge-000001\n200\n{\"ok\":true}\n"})));
  EXPECT_NE(p, proofOf(secret, "challenge-000002", 200, "{\"ok\":true}\n"));
  EXPECT_NE(p, proofOf(secret, "challenge-000001", 201, "{\"ok\":true}\n"));
  EXPECT_NE(p, proofOf(secret, "challenge-000001", 200, "{\"ok\":false}\n"));
  EXPECT_NE(p, proofOf(std::string(64, 'b'), "challenge-000001", 200, "{\"ok\":true}\n"));
}

TEST(Proof, ChallengesOfTheFormOnly) {
  for (std::string_view ok : {"0123456789abcdef", "AZaz09_-AZaz09_-"}) EXPECT_TRUE(isChallenge(ok)) << ok;
  EXPECT_TRUE(isChallenge(std::string(128, 'a')));
  // Lengths 15 and 129 sit just outside the accepted 16 and 128. The other non-empty strings have
  // 16, 17 and 18 bytes, so only their newline, space or non-ASCII letter can get them refused.
  for (const std::string& bad : {std::string(), std::string(15, 'a'), std::string(129, 'a'),
                                 std::string("0123456789abcde\n"), std::string("0123456789 abcdef"),
                                 std::string("0123456789abcdef\xd7\x90")}) {
    EXPECT_FALSE(isChallenge(bad)) << bad;
  }
}

// Both variables point into the scratch folder before a test body runs, so loadSecret does not
// touch the user's own secret.
class SecretFile : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.setEnv("HOME", (scratch_.root() / "home").string());
    scratch_.setEnv("XDG_CONFIG_HOME", (scratch_.root() / "config").string());
  }
  testing::Scratch scratch_{"mv-secret"};
};

TEST_F(SecretFile, MadeOnceOwnerOnlyAndKept) {
  const std::string first = loadSecret();
  EXPECT_TRUE(isSecret(first));
  EXPECT_EQ(slurp(secretPath()), first);
  struct stat st{};
  ASSERT_EQ(::stat(secretPath().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the user may read it";
  EXPECT_EQ(loadSecret(), first) << "a later start proves itself with the same secret";
}

TEST_F(SecretFile, OneNotOfTheFormIsMadeAgain) {
  // The last value has 64 hex digits but in upper case, so its length alone does not give it away.
  // Each round overwrites the secret made in the round before.
  for (std::string_view bad : {"", "short", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"}) {
    testing::put(secretPath(), bad);
    const std::string made = loadSecret();
    EXPECT_TRUE(isSecret(made)) << bad;
    EXPECT_EQ(slurp(secretPath()), made) << bad;
  }
}

TEST_F(SecretFile, AFileThatCannotBeWrittenStillGivesASecretForThisRun) {
  testing::FakeFiles files;
  files.fail(testing::FakeFiles::Step::kCreate, 1);
  const std::string made = loadSecret(files);
  EXPECT_TRUE(isSecret(made));
  EXPECT_NE(slurp(secretPath()), made) << "nothing was written";
  // The first secret was never stored, so this call has nothing to read back and must draw a new
  // one.
  EXPECT_NE(loadSecret(files), made) << "the next start makes another";
}

}  // namespace
}  // namespace mirvalet
