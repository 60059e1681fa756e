/*
 * Checks how long a proved login is held, which lookups hit it and which entry gives way when the
 * cache is full, along with the digest that ties a name to a password. The time is an argument of
 * remember and find, so the tests step through seconds without waiting. A lookup can change the
 * cache, as one made after the expiry removes the entry, so the order of calls within a test
 * matters.
 */
#include "printer_app/access/password_cache.h"

#include "printer_app/access/keyed_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumix::printer_app {
namespace {

using std::chrono::seconds;
using Clock = PasswordCache::Clock;
const Clock::time_point t0{};

TEST(PasswordCacheTest, AProvedPasswordIsKnownUntilItsTimeIsOverWhateverTheHits) {
  PasswordCache cache(seconds(10), 16);
  EXPECT_FALSE(cache.find("alice", "right", t0));
  cache.remember("alice", "right", "alice", t0);
  for (int s = 0; s < 10; ++s) EXPECT_EQ(cache.find("alice", "right", t0 + seconds(s)), "alice") << s << " s";
  // The limit itself is already too late: an entry stored at 0 s with a life of 10 s last hits at
  // 9 s.
  EXPECT_FALSE(cache.find("alice", "right", t0 + seconds(10))) << "hits did not stretch the time";
  // This has to follow the lookup at 10 s. At 9 s the entry would still be in time, so only its
  // removal explains the miss.
  EXPECT_FALSE(cache.find("alice", "right", t0 + seconds(9))) << "an expired entry is gone";
}

TEST(PasswordCacheTest, OnlyTheSameNameAndPasswordHit) {
  PasswordCache cache(seconds(10), 16);
  cache.remember("alice", "right", "alice.m", t0);
  EXPECT_EQ(cache.find("alice", "right", t0), "alice.m") << "the account name PAM settled on";
  EXPECT_FALSE(cache.find("alice", "Right", t0));
  EXPECT_FALSE(cache.find("alice", "right ", t0));
  EXPECT_FALSE(cache.find("alice", "", t0));
  EXPECT_FALSE(cache.find("Alice", "right", t0));
  EXPECT_FALSE(cache.find("bob", "right", t0));
  EXPECT_EQ(cache.find("alice", "right", t0), "alice.m") << "misses take nothing away";
}

TEST(KeyedDigestTest, TheNameIsSetApartAndTheKeyIsThisProcesssOwn) {
  const KeyedDigest key;
  EXPECT_TRUE(KeyedDigest::same(key.of("alice", "right"), key.of("alice", "right")));
  // Both pairs join to "abc", so a digest over the bare concatenation could not tell them apart.
  EXPECT_FALSE(KeyedDigest::same(key.of("ab", "c"), key.of("a", "bc")));
  EXPECT_FALSE(KeyedDigest::same(key.of("alice", "right"), KeyedDigest().of("alice", "right")));
}

TEST(PasswordCacheTest, ANewPasswordReplacesTheOldAndForgetDropsTheName) {
  PasswordCache cache(seconds(10), 16);
  cache.remember("alice", "old", "alice", t0);
  cache.remember("bob", "pw", "bob", t0);
  cache.remember("alice", "new", "alice", t0 + seconds(1));
  EXPECT_FALSE(cache.find("alice", "old", t0 + seconds(1)));
  EXPECT_TRUE(cache.find("alice", "new", t0 + seconds(1)));
  cache.forget("alice");
  EXPECT_FALSE(cache.find("alice", "new", t0 + seconds(1)));
  EXPECT_TRUE(cache.find("bob", "pw", t0 + seconds(1))) << "another name is kept";
}

TEST(PasswordCacheTest, AClockGoingBackDoesNotKeepAnEntry) {
  PasswordCache cache(seconds(10), 16);
  cache.remember("alice", "right", "alice", t0 + seconds(100));
  // The entry's age here is -100 s, which a plain "less than 10 s" test would accept.
  EXPECT_FALSE(cache.find("alice", "right", t0));
}

TEST(PasswordCacheTest, BoundedTheOldestMakesRoom) {
  PasswordCache cache(seconds(10), 3);
  cache.remember("a", "pa", "a", t0);
  cache.remember("b", "pb", "b", t0 + seconds(1));
  cache.remember("c", "pc", "c", t0 + seconds(2));
  cache.remember("a", "pa", "a", t0 + seconds(3));  // a again: no new room needed, and now the youngest
  cache.remember("d", "pd", "d", t0 + seconds(4));
  // After a's renewal the times are b 1 s, c 2 s and a 3 s, so b makes room for d.
  EXPECT_FALSE(cache.find("b", "pb", t0 + seconds(4))) << "the oldest went";
  for (const char* name : {"a", "c", "d"})
    EXPECT_TRUE(cache.find(name, std::string("p") + name, t0 + seconds(4))) << name;
  // Expired entries go before young ones.
  cache.remember("e", "pe", "e", t0 + seconds(12));  // c (2 s) has expired, a and d have not
  // At 12 s the ages are a 9 s, d 8 s and c 10 s. Dropping c is enough to fit e, so neither live
  // entry may be lost.
  EXPECT_TRUE(cache.find("a", "pa", t0 + seconds(12)));
  EXPECT_TRUE(cache.find("d", "pd", t0 + seconds(12)));
  EXPECT_TRUE(cache.find("e", "pe", t0 + seconds(12)));
}

}  // namespace
}  // namespace vellumix::printer_app
