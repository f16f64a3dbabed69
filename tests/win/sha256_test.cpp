/*
 * Checks the Windows SHA-256 hash against known digests, fed through create, update and finish and
 * compared as hex. One test cuts each message into pieces of several sizes; the other interleaves
 * two hashes from one factory and then updates a finished one.
 */
#include "win/win_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "logic/package_verifier.h"

namespace {

std::string digest_in_pieces(qiro::Sha256Factory& factory, const std::string& data, std::size_t piece) {
  auto hash = factory.create();
  // A piece of zero would loop forever. Empty data skips the loop, so finish runs without an
  // update.
  for (std::size_t at = 0; at < data.size(); at += piece) {
    hash->update(data.data() + at, std::min(piece, data.size() - at));
  }
  return qiro::sha256_hex(hash->finish());
}

TEST(WinSha256, GivesTheStandardDigestsHoweverTheDataIsCut) {
  struct Vector {
    const char* name;
    std::string data;
    const char* digest;
  };
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  qiro::win::WinSha256Factory factory;
  for (const Vector& v : vectors) {
    // 63 is one byte short of SHA-256's 64-byte block, so pieces straddle blocks; 65536 cuts the
    // million bytes into 15 full pieces and 16960 bytes; 1 << 20 takes them whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65536}, std::size_t{1} << 20}) {
      if (piece == 1 && v.data.size() > 1000) continue;  // one byte at a time is only slow
      EXPECT_EQ(digest_in_pieces(factory, v.data, piece), v.digest) << v.name << " in pieces of " << piece;
    }
  }
}

TEST(WinSha256, HashesFromOneFactoryAreIndependent) {
  qiro::win::WinSha256Factory factory;
  auto first = factory.create();
  auto second = factory.create();
  first->update("ab", 2);
  second->update("xyz", 3);
  // With shared state, first would have hashed "abxyzc" instead of "abc".
  first->update("c", 1);
  EXPECT_EQ(qiro::sha256_hex(first->finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_THROW(first->update("d", 1), std::exception) << "a finished hash must not take more data";
}

}  // namespace
