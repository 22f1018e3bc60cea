// The additions to the RADIUS library interface: the integer-keyed hash
// table, the Called-Station-Id finder and the pair look-ups by name.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "KVTRadSlib.h"
#include "KVTRadSlibHash.h"
#include "service_support.h"

namespace {

// ---- hash table ----

int freed = 0;
// Free callback for the tables below; freed counts its calls, so tests can tell delete and
// replace, which free data, from yank, which hands it back.
void CountFree(void *)
{
    ++freed;
}

// Distinct addresses stored as data; only their identity is compared.
int values[4000];

TEST(HashTableCM, InsertRefusesAPresentKeyAndKeepsItsData)
{
    KVT_RAD_HASH_TABLE *table = KVTRadSlibHashTableCreate_CM(nullptr);
    ASSERT_NE(table, nullptr);
    // Insert returns 1 for a new key and 0 for a present one, keeping the first data; null data is
    // refused with 0 and leaves the key absent.
    EXPECT_EQ(KVTRadSlibHashTableInsert_CM(table, 42, &values[0]), 1);
    EXPECT_EQ(KVTRadSlibHashTableInsert_CM(table, 42, &values[1]), 0);
    EXPECT_EQ(KVTRadSlibHashTableFindData_CM(table, 42), &values[0]);
    EXPECT_EQ(table->num_elements, 1);
    EXPECT_EQ(KVTRadSlibHashTableInsert_CM(table, 43, nullptr), 0);
    EXPECT_EQ(KVTRadSlibHashTableFind_CM(table, 43), nullptr);
    // Free takes the table's address and sets the caller's pointer to null.
    KVTRadSlibHashTableFree_CM(&table);
    EXPECT_EQ(table, nullptr);
}

TEST(HashTableCM, The160thInsertionDoublesTheTable)
{
    KVT_RAD_HASH_TABLE *table = KVTRadSlibHashTableCreate_CM(nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->num_buckets, 64);
    EXPECT_EQ(table->mask, 63u);
    // Multiples of 64 have their low six bits zero, so under mask 63 all 159 land in one chain
    // without growth; the 160th doubles the table to 128 buckets and moves the next growth to 320
    // elements.
    for (uint32_t key = 0; key < 159; ++key) {
        ASSERT_EQ(KVTRadSlibHashTableInsert_CM(table, key * 64, &values[key]), 1);  // all in bucket 0
    }
    EXPECT_EQ(table->num_buckets, 64);
    ASSERT_EQ(KVTRadSlibHashTableInsert_CM(table, 159 * 64, &values[159]), 1);
    EXPECT_EQ(table->num_buckets, 128);
    EXPECT_EQ(table->mask, 127u);
    EXPECT_EQ(table->next_grow, 320);
    // The split bucket is set up from its parent's chain on first use.
    for (uint32_t key = 0; key < 160; ++key) {
        EXPECT_EQ(KVTRadSlibHashTableFindData_CM(table, key * 64), &values[key]) << key;
    }
    KVTRadSlibHashTableFree_CM(&table);
}

TEST(HashTableCM, ManyKeysThroughGrowthYankAndDelete)
{
    freed = 0;
    KVT_RAD_HASH_TABLE *table = KVTRadSlibHashTableCreate_CM(CountFree);
    ASSERT_NE(table, nullptr);
    std::mt19937 random(20240517);
    std::set<uint32_t> keys;
    // 0 and 0xFFFFFFFF are forced in as edge keys; the set keeps all 3000 distinct, so every
    // insert must return 1.
    keys.insert(0xFFFFFFFFu);  // the end marker's key is an ordinary key too
    keys.insert(0);
    while (keys.size() < 3000) {
        keys.insert(random());
    }
    int i = 0;
    for (uint32_t key : keys) {
        ASSERT_EQ(KVTRadSlibHashTableInsert_CM(table, key, &values[i++]), 1) << key;
    }
    EXPECT_EQ(table->num_elements, 3000);
    // With growth at 160, 320, 640, 1280 and 2560 elements, as the 160-to-320 step suggests, five
    // doublings from 64 give 2048 buckets for 3000 keys.
    EXPECT_EQ(table->num_buckets, 2048);
    i = 0;
    int kept = 0;
    for (uint32_t key : keys) {
        void *data = &values[i++];
        // i is incremented before this test, so every second key in set order, 1500 in all, is
        // yanked and the other 1500 are kept.
        if (i % 2 == 0) {
            EXPECT_EQ(KVTRadSlibHashTableYank_CM(table, key), data) << key;
            EXPECT_EQ(KVTRadSlibHashTableFind_CM(table, key), nullptr);
        } else {
            ++kept;
        }
    }
    EXPECT_EQ(freed, 0);  // yanking hands the data back
    EXPECT_EQ(table->num_elements, kept);
    i = 0;
    for (uint32_t key : keys) {
        void *data = &values[i++];
        if (i % 2 != 0) {
            EXPECT_EQ(KVTRadSlibHashTableFindData_CM(table, key), data) << key;
            // Delete returns 1 and passes the data to the callback; once all keys are gone, delete
            // and yank of a missing key return 0 and null.
            EXPECT_EQ(KVTRadSlibHashTableDelete_CM(table, key), 1);
        }
    }
    EXPECT_EQ(freed, kept);
    EXPECT_EQ(table->num_elements, 0);
    EXPECT_EQ(KVTRadSlibHashTableDelete_CM(table, 0), 0);
    EXPECT_EQ(KVTRadSlibHashTableYank_CM(table, 0), nullptr);
    KVTRadSlibHashTableFree_CM(&table);
}

TEST(HashTableCM, ReplaceFreesTheOldDataOrInserts)
{
    freed = 0;
    KVT_RAD_HASH_TABLE *table = KVTRadSlibHashTableCreate_CM(CountFree);
    ASSERT_NE(table, nullptr);
    // Replace inserts an absent key, or swaps in new data for a present one and frees the old;
    // null data is refused with 0.
    EXPECT_EQ(KVTRadSlibHashTableReplace_CM(table, 7, &values[0]), 1);  // absent: inserted
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(KVTRadSlibHashTableReplace_CM(table, 7, &values[1]), 1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(KVTRadSlibHashTableFindData_CM(table, 7), &values[1]);
    EXPECT_EQ(table->num_elements, 1);
    EXPECT_EQ(KVTRadSlibHashTableReplace_CM(table, 7, nullptr), 0);
    KVTRadSlibHashTableFree_CM(&table);
    EXPECT_EQ(freed, 2);  // the table's last entry goes to the callback too
}

TEST(HashTableCM, NoTable)
{
    // Each operation on a null table returns null or 0.
    EXPECT_EQ(KVTRadSlibHashTableFind_CM(nullptr, 1), nullptr);
    EXPECT_EQ(KVTRadSlibHashTableFindData_CM(nullptr, 1), nullptr);
    EXPECT_EQ(KVTRadSlibHashTableInsert_CM(nullptr, 1, &values[0]), 0);
    EXPECT_EQ(KVTRadSlibHashTableReplace_CM(nullptr, 1, &values[0]), 0);
    EXPECT_EQ(KVTRadSlibHashTableYank_CM(nullptr, 1), nullptr);
    EXPECT_EQ(KVTRadSlibHashTableDelete_CM(nullptr, 1), 0);
    // KVTRadSlibHashReverse mirrors the 32 bits: bit 0 becomes bit 31, so 0x0000F00F turns into
    // 0xF00F0000.
    EXPECT_EQ(KVTRadSlibHashReverse(1), 0x80000000u);
    EXPECT_EQ(KVTRadSlibHashReverse(0x0000F00Fu), 0xF00F0000u);
}

// ---- packets received by the library ----

class ReceivedPacket : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dictionary_ = KVTRadSlibDictInitial(kvt::svctest::ServiceEnv("KVT_RADIUS_DICT_DIR").c_str(), "dictionary");
    }
    void SetUp() override
    {
        ASSERT_EQ(dictionary_, 0) << KVTRadSlibLogStrError();
        // The receiver is bound to loopback with port 0, so the kernel picks a free port;
        // getsockname writes that port into address_, where Receive sends.
        receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
        sender_ = socket(AF_INET, SOCK_DGRAM, 0);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(receiver_, reinterpret_cast<sockaddr *>(&address_), sizeof address_);
        socklen_t length = sizeof address_;
        getsockname(receiver_, reinterpret_cast<sockaddr *>(&address_), &length);
    }
    void TearDown() override
    {
        // The last packet a test received is released here; FindNasMac frees each earlier one
        // itself.
        KVTRadSlibRadiusFree(&packet_);
        close(receiver_);
        close(sender_);
    }

    // Sends an Access-Accept with these attribute bytes and receives it
    // through the library.
    RADIUS_PACKET *Receive(const std::string &attributes)
    {
        // A 20-byte header with code 2, identifier in byte 1, and the total length big-endian in
        // bytes 2 and 3, e.g. 20 + 6 for Attr(1, "user") gives 0x00 0x1A; the authenticator bytes
        // stay zero.
        std::string datagram(20, '\0');
        datagram[0] = 2;
        datagram[1] = 9;
        const size_t length = datagram.size() + attributes.size();
        datagram[2] = static_cast<char>(length >> 8);
        datagram[3] = static_cast<char>(length & 0xFF);
        datagram += attributes;
        sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address_),
               sizeof address_);
        packet_ = KVTRadSlibRadiusRecv(receiver_, 0);
        return packet_;
    }

    static inline int dictionary_ = -1;
    int receiver_ = -1;
    int sender_ = -1;
    sockaddr_in address_{};
    RADIUS_PACKET *packet_ = nullptr;
};

std::string Attr(int type, const std::string &value)
{
    // Type byte, then a length byte counting these two bytes plus the value, then the value:
    // Attr(30, "first") is 30, 7, "first".
    return std::string(1, static_cast<char>(type)) + static_cast<char>(value.size() + 2) + value;
}

std::string Vendor(uint32_t vendor, const std::string &subattributes)
{
    // The vendor number as four big-endian bytes ahead of the sub-attributes, all in a type-26
    // attribute; e.g. 65536 becomes 00 01 00 00.
    std::string value;
    for (int shift = 24; shift >= 0; shift -= 8) {
        value += static_cast<char>((vendor >> shift) & 0xFF);
    }
    return Attr(26, value + subattributes);
}

struct NasMacCase {
    const char *name;
    std::string attributes;
    int result;
    const char *text;
};

TEST_F(ReceivedPacket, FindNasMac)
{
    // A plain type-30 attribute is found, the first one winning; a type-30 sub-attribute counts
    // only under vendor 65536 and then beats a later plain one; vendors 0, 9 and 429 and a vendor
    // block too short for a sub-attribute yield nothing of their own.
    const NasMacCase cases[] = {
        {"plain attribute", Attr(1, "user") + Attr(30, "00-11-22-33-44-55"), 0, "00-11-22-33-44-55"},
        {"none", Attr(1, "user") + Attr(31, "00-11-22-33-44-55"), -1, ""},
        {"vendor's 30 is another number", Vendor(9, Attr(30, "cisco")), -1, ""},
        {"vendor 65536 wraps to 30", Vendor(65536, Attr(30, "wrapped")) + Attr(30, "later"), 0, "wrapped"},
        {"vendor 0 skipped", Vendor(0, Attr(30, "zero")) + Attr(30, "plain"), 0, "plain"},
        {"vendor 429 skipped", Vendor(429, Attr(30, "usr")), -1, ""},
        {"short vendor skipped", Vendor(65536, "ab") + Attr(30, "after"), 0, "after"},
        {"first one wins", Attr(30, "first") + Attr(30, "second"), 0, "first"},
    };
    for (const NasMacCase &c : cases) {
        SCOPED_TRACE(c.name);
        KVTRadSlibRadiusFree(&packet_);
        ASSERT_NE(Receive(c.attributes), nullptr) << KVTRadSlibLogStrError();
        // On failure out must keep "unchanged"; on success it holds the found value as a C string.
        char out[254] = "unchanged";
        EXPECT_EQ(KVTRadSlibRadiusFindNasMac(packet_, out), c.result);
        EXPECT_STREQ(out, c.result == 0 ? c.text : "unchanged");
    }
}

TEST_F(ReceivedPacket, PairsByName)
{
    ASSERT_NE(Receive(Attr(1, "user") + Attr(18, "one") + Attr(18, "two")), nullptr);
    RADIUS_PACKET *request = KVTRadSlibRadiusAlloc(0);
    ASSERT_NE(request, nullptr);
    // The packet is decoded with the secret before its pairs are read; the request allocated for
    // this is freed right after.
    ASSERT_EQ(KVTRadSlibRadiusDecode(packet_, request, "secret"), 0) << KVTRadSlibLogStrError();
    KVTRadSlibRadiusFree(&request);
    VALUE_PAIR **pairs = KVTRadSlibPacketPairs(packet_);
    EXPECT_NE(KVTRadSlibValuePairFindStr(*pairs, "Reply-Message"), nullptr);
    // One DeleteStr removes both Reply-Message pairs, "one" and "two", since none is found
    // afterwards, while User-Name stays.
    KVTRadSlibValuePairDeleteStr(pairs, "Reply-Message");
    EXPECT_EQ(KVTRadSlibValuePairFindStr(*pairs, "Reply-Message"), nullptr);
    EXPECT_NE(KVTRadSlibValuePairFindStr(*pairs, "User-Name"), nullptr);

    // An unknown name finds nothing and leaves the library's error text naming it; deleting by
    // that name leaves the list as it was.
    EXPECT_EQ(KVTRadSlibValuePairFindStr(*pairs, "Kvt-Unknown-Attribute"), nullptr);
    EXPECT_STREQ(KVTRadSlibLogStrError(), "Can't find attribute Kvt-Unknown-Attribute\n");
    KVTRadSlibValuePairDeleteStr(pairs, "Kvt-Unknown-Attribute");
    EXPECT_NE(KVTRadSlibValuePairFindStr(*pairs, "User-Name"), nullptr);  // the list unchanged
}

} // namespace
