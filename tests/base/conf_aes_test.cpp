// AES-128/256-ECB with PKCS#7 against known answers, and the encrypted
// configuration reader against files that the openssl command encrypted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseAes.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

using kvt::test::HasMessage;
using kvt::test::LogToFile;
using kvt::test::TempDir;
using kvt::test::TreeText;
using kvt::test::WriteConf;

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the byte vector from hex text: the vector is sized to half the text length, and that
// count is what the conversion call is told to fill.
Bytes FromHex(const std::string &hex)
{
    Bytes bytes(hex.size() / 2);
    KVTBaseStringHexaStrToHexa(bytes.data(), hex.c_str(), static_cast<int>(bytes.size()));
    return bytes;
}

// The buffer has one byte more than the 2n digits so a terminator has room if the call writes one;
// the resize then trims the string to just the digits.
std::string ToHex(const unsigned char *bytes, int n)
{
    std::string hex(static_cast<size_t>(2 * n) + 1, '\0');
    KVTBaseStringHexaToStr(hex.data(), bytes, n);
    hex.resize(static_cast<size_t>(2 * n));
    return hex;
}

// FIPS-197, appendix C: one block; PKCS#7 adds a second block of padding.
TEST(Aes, KnownAnswers)
{
    // With a plain text of exactly one block, PKCS#7 appends a whole block of padding, so both
    // calls below return 32 although only the first 16 bytes are compared with the known answers.
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    // One 32-byte key serves both sizes; the AES-128 call reads only its first 16 bytes.
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    unsigned char out[64];
    ASSERT_EQ(KVTBaseAes128Encrypt(out, plain.data(), 16, key.data()), 32);
    EXPECT_EQ(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_EQ(KVTBaseAes256Encrypt(out, plain.data(), 16, key.data()), 32);
    EXPECT_EQ(ToHex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(Aes, LengthsAndRoundTrips)
{
    // The 31 characters plus the terminating zero fill all 32 bytes, so the AES-256 calls get a
    // full key and the AES-128 calls use the first 16.
    const unsigned char key[32] = "0123456789abcdef0123456789abcde";
    const std::string text(40, 'q');
    for (int n : {0, 1, 15, 16, 17, 32, 40}) {
        unsigned char cipher[64];
        unsigned char plain[64];
        // Padding always adds 1 to 16 bytes: n = 0 or 15 gives 16, n = 16 or 17 gives 32, n = 32
        // or 40 gives 48, which still fits the 64-byte buffers.
        const int expected = (n / 16 + 1) * 16;
        ASSERT_EQ(KVTBaseAes128Encrypt(cipher, reinterpret_cast<const unsigned char *>(text.data()), n, key),
                  expected)
            << n;
        // Decryption strips the padding and returns the original length, so the round trip must
        // give back exactly n characters.
        ASSERT_EQ(KVTBaseAes128Decrypt(plain, cipher, expected, key), n) << n;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), static_cast<size_t>(n)), text.substr(0, n));
        ASSERT_EQ(KVTBaseAes256Encrypt(cipher, reinterpret_cast<const unsigned char *>(text.data()), n, key),
                  expected);
        ASSERT_EQ(KVTBaseAes256Decrypt(plain, cipher, expected, key), n);
    }
}

TEST(Aes, WrongKeyOrDamagedTextFailsInTheFinalStep)
{
    TempDir dir;
    LogToFile log(dir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    // Both keys are zero after their fourth byte and differ only in that byte.
    const unsigned char key[16] = {'k', 'e', 'y', '1'};
    const unsigned char other[16] = {'k', 'e', 'y', '2'};
    const unsigned char text[] = "settings text of some length";
    unsigned char cipher[64];
    unsigned char plain[64];
    // sizeof counts the terminating zero: 28 characters plus 1 is 29 bytes, which padding rounds
    // up to 32.
    const int n = KVTBaseAes128Encrypt(cipher, text, sizeof text, key);
    ASSERT_EQ(n, 32);
    // With the wrong key the blocks still decrypt, and the failure appears only when the final
    // step checks the padding; the log lines below come from that step.
    EXPECT_EQ(KVTBaseAes128Decrypt(plain, cipher, n, other), -1);
    // 31 bytes is not a whole number of 16-byte blocks, so decryption is refused.
    EXPECT_EQ(KVTBaseAes128Decrypt(plain, cipher, n - 1, key), -1);  // not whole blocks
    EXPECT_EQ(KVTBaseAes128Decrypt(plain, cipher, 0, key), -1);
    // A negative length is refused with -1 rather than read as a size.
    EXPECT_EQ(KVTBaseAes128Encrypt(cipher, text, -1, key), -1);
    const std::string content = log.Content();
    EXPECT_NE(content.find("[ERROR] EVP_DecryptFinal() - error:"), std::string::npos) << content;
    EXPECT_NE(content.find("bad decrypt"), std::string::npos) << content;
    // The key text must not be copied into the error log.
    EXPECT_EQ(content.find("key1"), std::string::npos);
}

// Encrypts plain text into path with the openssl command, the key given as
// the 16 bytes a key file's first line yields.
void EncryptWithOpenssl(const std::string &dir, const std::string &path, const std::string &plain,
                        const std::string &keyLine)
{
    // The key is the line's first 16 characters, with the rest of the 16 bytes left zero when the
    // line is shorter.
    unsigned char key[16] = {};
    const std::string line = keyLine.substr(0, 16);
    std::copy(line.begin(), line.end(), key);
    // The plain text goes to a temporary file with owner-only mode, because the command reads its
    // input from a file.
    WriteConf(dir + "/plain.tmp", plain, 0600);
    // Giving -K a hex key skips password derivation and the salt header, so the output is bare
    // PKCS#7-padded ECB blocks, the form the reader decrypts.
    const std::string command = "openssl enc -aes-128-ecb -K " + ToHex(key, 16) + " -in '" + dir +
                                "/plain.tmp' -out '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    unlink((dir + "/plain.tmp").c_str());
    // Mode 0644 gives no write bit to others, which the reader requires before it accepts a
    // configuration file.
    chmod(path.c_str(), 0644);
}

// The fixture adds encrypted writing and reading to the shared configuration fixture, whose tree_
// holds the last tree read.
class ConfReadAes : public kvt::test::ConfTest {
protected:
    // Writes the encrypted file and its key file (the key file's whole text
    // is keyText; the key is its first line with the newline, cut to 16).
    void Make(const std::string &name, const std::string &plain, const std::string &keyText, unsigned keyMode = 0600)
    {
        // The newline is kept in the key: "k3y\n" gives the four bytes k, 3, y and newline
        // followed by twelve zeros, the length 4 the debug log reports.
        const size_t newline = keyText.find('\n');
        const std::string keyLine = newline == std::string::npos ? keyText : keyText.substr(0, newline + 1);
        EncryptWithOpenssl(dir_.Path(), dir_ / name, plain, keyLine);
        // The key file sits next to the encrypted file, named with a leading dot and a ".key"
        // suffix, so the reader can find it from the configuration path alone.
        WriteConf(dir_ / ("." + name + ".key"), keyText, keyMode);
    }
    KVT_BASE_CONF_SECTION *ReadEncrypted(const std::string &name)
    {
        // Any earlier tree is freed first, so a test that reads twice does not leak; tree_ is null
        // after a failed read.
        KVTBaseConfSectionFree(&tree_);
        tree_ = KVTBaseConfReadAES(nullptr, 0, (dir_ / name).c_str(), nullptr, nullptr);
        return tree_;
    }
};

TEST_F(ConfReadAes, ReadsWhatOpensslEncrypted)
{
    // A three-character first line: its characters, the newline, twelve zeros.
    const std::string plain = "a = 1\ns x {\n db_password = Wq9zUnique\n}\n";
    Make("app.cfg", plain, "k3y\nsecond line\n");
    ASSERT_NE(ReadEncrypted("app.cfg"), nullptr) << Log();
    EXPECT_EQ(TreeText(tree_), "a=1;s x{db_password=Wq9zUnique;}");
    const std::string log = Log();
    // The debug line names the key file and the key's length, 4 for "k3y" and its newline, but
    // never the key itself.
    EXPECT_TRUE(HasMessage(log, "[DEBUG] [" + (dir_ / ".app.cfg.key") + "][4]")) << log;
    // The decrypted text's length is logged, never its contents, as the next two checks confirm.
    EXPECT_TRUE(HasMessage(log, "[DEBUG] =============================>2[" + std::to_string(plain.size()) + "]")) << log;
    EXPECT_EQ(log.find("Wq9zUnique"), std::string::npos) << "plain text in the log";
    EXPECT_EQ(log.find("k3y"), std::string::npos) << "key in the log";
}

TEST_F(ConfReadAes, LongKeyLineGivesItsFirstSixteenCharacters)
{
    // Only the first 16 characters form the key; "XYZW" and the newline are ignored.
    Make("app.cfg", "a = 1\n", "0123456789abcdefXYZW\n");
    ASSERT_NE(ReadEncrypted("app.cfg"), nullptr) << Log();
    EXPECT_EQ(TreeText(tree_), "a=1;");
}

TEST_F(ConfReadAes, KeyFileWithoutNewline)
{
    // A five-character key with no newline is zero-filled to 16 bytes and still decrypts.
    Make("app.cfg", "a = 1\n", "short");
    ASSERT_NE(ReadEncrypted("app.cfg"), nullptr) << Log();
}

TEST_F(ConfReadAes, MissingKeyFileNamesIt)
{
    Make("app.cfg", "a = 1\n", "k3y\n");
    unlink((dir_ / ".app.cfg.key").c_str());
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] Unable to open file \"" + (dir_ / ".app.cfg.key") +
                                      "\": No such file or directory"))
        << Log();
}

TEST_F(ConfReadAes, KeyFileReadableByOthersIsRefused)
{
    // Mode 0644 lets others read the key, so the read is refused; 0640 below shows group read is
    // allowed.
    Make("app.cfg", "a = 1\n", "k3y\n", 0644);
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] Key file " + (dir_ / ".app.cfg.key") +
                                      " is readable by others.  Refusing to use an exposed key."))
        << Log();
    chmod((dir_ / ".app.cfg.key").c_str(), 0640);
    EXPECT_NE(ReadEncrypted("app.cfg"), nullptr) << Log();
}

TEST_F(ConfReadAes, FilesWritableByOthersAreRefused)
{
    Make("app.cfg", "a = 1\n", "k3y\n");
    // Mode 0646 gives others write permission on the encrypted file.
    chmod((dir_ / "app.cfg").c_str(), 0646);
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] Configuration file " + (dir_ / "app.cfg") +
                                      " is globally writable.  Refusing to start due to insecure configuration."))
        << Log();
    chmod((dir_ / "app.cfg").c_str(), 0644);
    // Mode 0602 lets others write the key file, and the same refusal names the key file.
    chmod((dir_ / ".app.cfg.key").c_str(), 0602);
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] Configuration file " + (dir_ / ".app.cfg.key") +
                                      " is globally writable.  Refusing to start due to insecure configuration."))
        << Log();
}

TEST_F(ConfReadAes, WrongKeyIsADecryptError)
{
    Make("app.cfg", "a = 1\nb = 2\n", "k3y\n");
    // The key file is rewritten after encryption, so decryption runs with a key that does not
    // match.
    WriteConf(dir_ / ".app.cfg.key", "other\n", 0600);
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_NE(Log().find("[ERROR] EVP_DecryptFinal() - "), std::string::npos) << Log();
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] AES Decrypt error ")) << Log();
}

TEST_F(ConfReadAes, PlainFileIsNoConfiguration)
{
    // The file is plain text, and its 6 bytes are not a whole number of blocks, so decryption
    // fails before any parsing.
    WriteConf(dir_ / "app.cfg", "a = 1\n");
    WriteConf(dir_ / ".app.cfg.key", "k3y\n", 0600);
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] AES Decrypt error ")) << Log();
}

TEST_F(ConfReadAes, GrammarFailuresNameTheFile)
{
    Make("app.cfg", "a = 1\ns {\n", "k3y\n");
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + (dir_ / "app.cfg") + "[3]: Unexpected end of file")) << Log();
}

TEST_F(ConfReadAes, TopIncludesAreEncryptedNestedOnesPlain)
{
    // An include at the top level is decrypted with its own key file, and its ${a} resolves
    // against the including file, giving i=1; an include nested in a section is read as plain
    // text.
    Make("inc.cfg", "i = ${a}\n", "other key\n");
    WriteConf(dir_ / "plain.cfg", "p = 2\n");
    Make("app.cfg",
         "a = 1\n$INCLUDE " + (dir_ / "inc.cfg") + "\ns {\n $INCLUDE " + (dir_ / "plain.cfg") + "\n}\n", "k3y\n");
    ASSERT_NE(ReadEncrypted("app.cfg"), nullptr) << Log();
    EXPECT_EQ(TreeText(tree_), "a=1;i=1;s{p=2;}");
}

TEST_F(ConfReadAes, IncludingItselfIsRefused)
{
    Make("app.cfg", "a = 1\n$INCLUDE " + (dir_ / "app.cfg") + "\n", "k3y\n");
    EXPECT_EQ(ReadEncrypted("app.cfg"), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + (dir_ / "app.cfg") + "[2]: Configuration file " + (dir_ / "app.cfg") +
                                      " includes itself (directly or through other files)"))
        << Log();
}

TEST_F(ConfReadAes, BareFileNameUsesTheKeyFileInTheWorkingDirectory)
{
    Make("app.cfg", "a = 1\n", "k3y\n");
    const std::string dir = dir_.Path();
    // The directory change runs in a child process, so the test process keeps its working
    // directory; the key file is then found by the relative name ".app.cfg.key".
    const int status = kvt::test::RunInChild([&dir] {
        if (chdir(dir.c_str()) != 0) {
            return 2;
        }
        KVT_BASE_CONF_SECTION *tree = KVTBaseConfReadAES(nullptr, 0, "app.cfg", nullptr, nullptr);
        const int rc = tree != nullptr && TreeText(tree) == "a=1;" ? 0 : 1;
        KVTBaseConfSectionFree(&tree);
        return rc;
    });
    EXPECT_EQ(status, 0) << Log();
    EXPECT_TRUE(HasMessage(Log(), "[DEBUG] [.app.cfg.key][4]")) << Log();
}

} // namespace
