// Password hashing: the forms of 16-byte values, the hash methods (vectors
// computed with an independent MD5), method negotiation, login names and
// the local accounts with their check.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "logins_support.h"
#include "nAuthentication.h"
#include "nKrawall.h"
#include "nMessage.h"
#include "nTestSupport.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
using Bytes = nKrawall::nScrambledPassword;

// Each byte equals its index, so all sixteen differ and a swapped, reversed or dropped byte shows
// up in a comparison. The tests use it both as a sample value and as a fixed salt that makes the
// expected digests repeatable.
Bytes Counting()
{
    Bytes b;
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<unsigned char>(i);
    return b;
}

std::string Hex(const Bytes &b)
{
    return nKrawall::EncodeScrambledPassword(b).c_str();
}

// Saves and restores the settings the hashing reads.
class KrawallTest : public ::testing::Test
{
protected:
    // The account maps and hash settings are global, so the settings are copied before a test can
    // change them and the maps start empty. TearDown also runs after a failed ASSERT, so a test
    // that stops early does not leak accounts or a prefix into the next one.
    void SetUp() override
    {
        UseLoginsLanguage();
        blacklist_ = sn_hashMethodBlacklist;
        prefix_ = sn_md5Prefix;
        suffix_ = sn_md5Suffix;
        sn_UserAccounts().clear();
        sn_TeamAccounts().clear();
    }
    void TearDown() override
    {
        sn_hashMethodBlacklist = blacklist_;
        sn_md5Prefix = prefix_;
        sn_md5Suffix = suffix_;
        sn_UserAccounts().clear();
        sn_TeamAccounts().clear();
    }

    // runs a console line with the owner's rights (or the given level)
    static std::string Console(const char *line, tAccessLevel level = tAccessLevel_Owner)
    {
        ConsoleCapture console;
        // The access level has to be in place before LoadLine runs the command, because the
        // account commands are checked against it. Passing 1 here gives the refused case in
        // AccountCommands.
        tCurrentAccessLevel rights(level, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
        return console.Text();
    }

    tString blacklist_, prefix_, suffix_;
};
} // namespace

TEST(KrawallForms, MessageTextAndHex)
{
    Bytes b = Counting();

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sn_PasswordRequestDescriptor()));
    // The sixteen bytes travel as eight words, last byte first: word 0 is b[15] * 256 + b[14] =
    // 0x0F0E, and word 7 is b[1] * 256 + b[0] = 0x0100. The hex form below keeps the index order
    // instead.
    nKrawall::WriteScrambledPassword(b, *m);
    std::vector<unsigned short> words;
    for (int i = 0; i < m->DataLen(); ++i)
        words.push_back(m->Data(i));
    EXPECT_EQ(words, (std::vector<unsigned short>{0x0F0E, 0x0D0C, 0x0B0A, 0x0908, 0x0706, 0x0504, 0x0302, 0x0100}));
    Bytes back;
    nKrawall::ReadScrambledPassword(*m, back);
    EXPECT_TRUE(back == b);

    EXPECT_EQ(Hex(b), "000102030405060708090a0b0c0d0e0f");

    std::ostringstream text;
    nKrawall::WriteScrambledPassword(b, text);
    EXPECT_EQ(text.str(), "15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0 ");
    Bytes fromText;
    // Text after the sixteenth number must stay out of the reader's way, since a stored value can
    // be followed by more fields on the same line.
    std::istringstream in(text.str() + "rest");
    nKrawall::ReadScrambledPassword(in, fromText);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(fromText == b);

    for (char const *bad : {"1 2 3", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 -1", "256 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "x"})
    {
        // Starts from a known value so that a partial write shows. A short list, a negative
        // number, a number above 255 and a non-number each have to set the stream's fail state and
        // leave the target as it was, even when the first fifteen numbers were good.
        Bytes untouched = b;
        std::istringstream s(bad);
        nKrawall::ReadScrambledPassword(s, untouched);
        EXPECT_TRUE(s.fail()) << bad;
        EXPECT_TRUE(untouched == b) << bad;
    }
}

// The text is taken as Latin-1 and turned into UTF-8 before escaping: 0xE9 becomes 0xC3 (0xC0 +
// its top two bits, 3) and 0xA9 (0x80 + its low six bits, 0x29), hence "%C3%A9". A space becomes
// "+", and "-" is escaped too.
TEST(KrawallForms, UrlFormOfTexts)
{
    struct Case
    {
        const char *text, *url;
    } const cases[] = {
        {"a b-c", "a+b%2Dc"}, {"\xE9", "%C3%A9"}, {"Az09", "Az09"}, {"@/?&=", "%40%2F%3F%26%3D"}, {"", ""},
        {"\xFF", "%C3%BF"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(std::string(nKrawall::EncodeString(c.text).c_str()), c.url) << c.text;
}

TEST(KrawallHashes, MethodsByteForByte)
{
    Bytes out;
    nKrawall::BrokenScramblePassword("", out);
    EXPECT_EQ(Hex(out), "93b885adfe0da089cdf634904fd59f71") << "MD5 of one zero byte";
    nKrawall::ScramblePassword("", out);
    EXPECT_EQ(Hex(out), "d41d8cd98f00b204e9800998ecf8427e") << "MD5 of nothing";
    nKrawall::ScramblePassword("\xE9", out);
    EXPECT_EQ(Hex(out), "66ddcd97cfdeabb2f6fb8a999b4bc76f") << "Latin-1 becomes UTF-8";

    nKrawall::nScrambleInfo joe("joe");
    // The hashed text is the rewritten prefix, then the password, then the rewritten suffix. Here
    // "%u" in "x%uy" is replaced by joe.
    nKrawall::nMethod("md5", "x%uy", "").ScramblePassword(joe, "pw", out);
    EXPECT_EQ(Hex(out), "f5c2535df3831bd6cc1ccebd738c166e") << "xjoeypw";
    nKrawall::nMethod("md5", "", "%").ScramblePassword(joe, "pw", out);
    EXPECT_EQ(Hex(out), "665704a278d5f55ca70685b297da4058") << "a closing % is written with 0xFF, in UTF-8";
    nKrawall::nMethod("bmd5", "ignored", "ignored").ScramblePassword(joe, "secret", out);
    EXPECT_EQ(Hex(out), "a618df803d5516a578d3407e7556241e") << "bmd5 ignores prefix and suffix";
    // Only "%u" is replaced. An unknown pair such as "%a" stays as it stands, and a lone "%" at
    // the end gets a 0xFF byte after it, which becomes 0xC3 0xBF when the text is hashed.
    EXPECT_EQ(std::string(nKrawall::nMethod::Rewrite("%a%u%", joe).c_str()), "%ajoe%\xFF");

    // the whole answer of a client: password secret, salt 0..15, server
    // address 127.0.0.1:4534
    nKrawall::nMethod md5("md5", "", "");
    Bytes hash, salt = Counting(), answer;
    md5.ScramblePassword(joe, "secret", hash);
    // This has to come before ScrambleSalt, which overwrites the salt in place: the digest here is
    // for the raw bytes 0 to 15, the final answer for the salt mixed with the server address.
    nKrawall::ScrambleWithSalt2(hash, salt, out);
    EXPECT_EQ(Hex(out), "8dc4fac7084c226bd62b12a1cd62830a");
    md5.ScrambleSalt(salt, "127.0.0.1:4534");
    EXPECT_EQ(Hex(salt), "a667aabd29f18c4448d090e7acb69ff7");
    EXPECT_TRUE(md5.ScrambleWithSalt(joe, hash, salt, answer, nKrawall::nSettings()));
    EXPECT_EQ(Hex(answer), "0335e41f1e093e27e6145e08e589d288");

    Bytes untouched = Counting();
    nKrawall::nMethod("bmd5", "", "").ScrambleSalt(untouched, "127.0.0.1:4534");
    EXPECT_TRUE(untouched == Counting()) << "bmd5 leaves the salt alone";
}

TEST(KrawallHashes, UnsupportedMethodsGiveNoValue)
{
    nKrawall::nSettings blacklisted;
    blacklisted.hashMethodBlacklist = "md5";
    Bytes out = Counting();
    // The two methods fail for different reasons: sha1 is not a method the code knows, while md5
    // is known but blacklisted in these settings.
    for (nKrawall::nMethod const &m : {nKrawall::nMethod("sha1", "", ""), nKrawall::nMethod("md5", "", "")})
    {
        // Refilled for each method, so that the check below proves a failed call resets the output
        // to the default value and does not leave old bytes that could be taken for an answer.
        // LocalCheck shows that this default value is never accepted.
        out = Counting();
        EXPECT_FALSE(m.ScrambleWithSalt(nKrawall::nScrambleInfo(), Counting(), Counting(), out, blacklisted))
            << m.name.c_str();
        EXPECT_TRUE(out == Bytes()) << m.name.c_str();
    }
}

TEST(KrawallHashes, SaltsAreFresh)
{
    // A set drops duplicates, so it reaches 20 entries only if no salt came up twice.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
    {
        Bytes salt;
        nKrawall::RandomSalt(salt);
        seen.insert(Hex(salt));
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(KrawallMethodsTest, NegotiationFollowsTheBlacklist)
{
    // Method names have to match as whole words: blacklisting "bmd5" must leave "md5" supported,
    // which a plain substring search would get wrong. Lists may be split by commas, blanks or
    // both, and may start with a comma. With both methods allowed, md5 wins even where list b
    // names bmd5 first.
    struct Case
    {
        const char *blacklist;
        const char *supported;
        const char *a, *b, *best;
        const char *local; // best local method for the list a
    } cases[] = {
        {"", "md5, bmd5", ", md5, bmd5", "bmd5 md5", "md5", "md5"},
        {"md5", "bmd5", "md5", "md5, bmd5", "", ""},
        {"bmd5", "md5", "bmd5", "bmd5", "", ""},
        {"md5, bmd5", "", "md5", "md5", "", ""},
        {"sha1", "md5, bmd5", "bmd5", "md5,bmd5", "bmd5", "bmd5"},
        {"", "md5, bmd5", "sha1", "sha1", "", ""},
    };
    for (const Case &c : cases)
    {
        nKrawall::nSettings s;
        s.hashMethodBlacklist = c.blacklist;
        s.md5Prefix = "p";
        EXPECT_EQ(std::string(nKrawall::nMethod::SupportedMethods(s).c_str()), c.supported) << c.blacklist;
        EXPECT_EQ(std::string(nKrawall::nMethod::BestMethod(c.a, c.b, s).c_str()), c.best) << c.blacklist;
        nKrawall::nMethod local;
        bool found = nKrawall::nMethod::BestLocalMethod(c.a, local, s);
        EXPECT_EQ(found, *c.local != 0) << c.blacklist;
        if (found)
        {
            EXPECT_EQ(std::string(local.name.c_str()), c.local);
            // Only md5 takes its prefix from the settings; bmd5 ignores prefixes, so its local
            // method comes back with an empty one.
            EXPECT_EQ(std::string(local.prefix.c_str()), local.name == "md5" ? "p" : "");
        }
    }
}

TEST(KrawallMethodsTest, ParametersFromAnAuthority)
{
    // Keywords match in any case, the blanks after them are skipped, blanks inside the value are
    // kept, and lines with other keywords are passed over. "%u" stays unreplaced, since no user is
    // known at this point.
    std::istringstream answer("PREFIX  a b\nnoise words\nsuffix %u!\n");
    nKrawall::nMethod m("md5", answer);
    EXPECT_EQ(std::string(m.prefix.c_str()), "a b");
    EXPECT_EQ(std::string(m.suffix.c_str()), "%u!");
    EXPECT_TRUE(nKrawall::nMethod::Equal(m, nKrawall::nMethod("md5", "a b", "%u!")));
    EXPECT_FALSE(nKrawall::nMethod::Equal(m, nKrawall::nMethod("md5", "a b", "")));
}

TEST(KrawallNames, UserNamesSplitAtTheLastAt)
{
    struct Case
    {
        char const *full, *user, *authority;
    } const cases[] = {
        {"a@b", "a", "b"}, {"a@b@c", "a@b", "c"}, {"plain", "plain", ""}, {"a@", "a", ""}, {"@x", "", "x"}, {"", "", ""},
    };
    for (Case const &c : cases)
    {
        // Filled beforehand so that an empty part must really be written: "plain" has to clear the
        // authority, not leave "junk" in it.
        tString user("junk"), authority("junk");
        nKrawall::SplitUserName(c.full, user, authority);
        EXPECT_EQ(std::string(user.c_str()), c.user) << c.full;
        EXPECT_EQ(std::string(authority.c_str()), c.authority) << c.full;
    }
}

TEST(KrawallNames, AuthoritiesAndClaims)
{
    struct Case
    {
        const char *a, *b;
        bool claim;
    } const cases[] = {
        {"host", "host", true},      {"host", "host/sub", true}, {"host/x", "host/sub", true},
        {"host", "other", false},    {"/x", "/y", false},         {"host", "hostile", false},
    };
    // A claim holds when the base names, the parts before the first slash, are equal. "host/x" and
    // "host/sub" share "host"; "hostile" merely begins with it. "/x" and "/y" have no base to
    // split off, so they are compared whole and differ.
    for (Case const &c : cases)
        EXPECT_EQ(nKrawall::CanClaim(c.a, c.b), c.claim) << c.a << " " << c.b;
    tString base;
    nKrawall::SplitBaseAuthorityName("/lead/x", base);
    EXPECT_EQ(std::string(base.c_str()), "/lead") << "a slash at position 0 does not count";
}

TEST_F(KrawallTest, AccountCommands)
{
    EXPECT_NE(Console("LOCAL_USER joe").find("local_user_syntax"), std::string::npos);
    EXPECT_NE(Console("LOCAL_TEAM red").find("local_team_syntax"), std::string::npos);
    EXPECT_TRUE(sn_UserAccounts().empty());
    EXPECT_TRUE(sn_TeamAccounts().empty());

    // Has to be set before the accounts are made, because the hash is computed when the command
    // runs. Everything after the name is the password, so joe's md5 hash covers "joe:two words".
    sn_md5Prefix = "%u:";
    Console("LOCAL_USER joe two words");
    ASSERT_EQ(sn_UserAccounts().count("joe"), 1u);
    nLogin const &joe = sn_UserAccounts()["joe"];
    EXPECT_EQ(joe.accessLevel, 12);
    EXPECT_TRUE(joe.authority.Empty());
    EXPECT_TRUE(joe.plainPassword.Empty()) << "only hashes are kept";
    Bytes expected;
    nKrawall::nMethod("md5", "%u:", "").ScramblePassword(nKrawall::nScrambleInfo("joe"), "two words", expected);
    EXPECT_TRUE(joe.hashes.at("md5") == expected);

    Console("LOCAL_TEAM red pass");
    nLogin const &red = sn_TeamAccounts()["red"];
    EXPECT_EQ(red.accessLevel, 8);
    EXPECT_EQ(std::string(red.authority.c_str()), "L_TEAM_red");
    EXPECT_EQ(red.hashes.count("md5"), 0u) << "%u cannot be hashed without a user";
    EXPECT_EQ(std::string(red.plainPassword.c_str()), "pass");
    // bmd5 ignores the prefix and so needs no user name. The md5 hash can't be made until somebody
    // logs in, which is why the team account keeps its plain password.
    EXPECT_EQ(red.hashes.count("bmd5"), 1u);

    // the lookup: user accounts first, then the longest team prefix
    Console("LOCAL_TEAM re other");
    Console("LOCAL_USER redfox x");
    struct Lookup
    {
        const char *name;
        const char *found; // authority of the account, "-" none
    } const lookups[] = {
        {"redfox", ""}, {"red", "L_TEAM_red"}, {"red1", "L_TEAM_red"}, {"rex", "L_TEAM_re"}, {"r", "-"},
    };
    // "red1" fits both "re" and "red" and gets the longer one, while "rex" fits only "re".
    // "redfox" would fit "red" as well, but its own user account comes first, recognisable by the
    // empty authority.
    for (Lookup const &l : lookups)
    {
        nLoginMap *map = nullptr;
        nLogin *account = sn_FindLoginIterator(l.name, map, false);
        EXPECT_EQ(account ? std::string(account->authority.c_str()) : "-", l.found) << l.name;
    }

    // removal needs the owner's rights too, and a whole name
    std::string refused = Console("USER_REMOVE red", 1);
    EXPECT_EQ(sn_TeamAccounts().count("red"), 1u) << refused;
    // Removal doesn't use the prefix lookup: "red1" would find the team "red" at login, yet here
    // it must not delete it.
    EXPECT_NE(Console("USER_REMOVE red1").find("md5_password_remove_notfound"), std::string::npos);
    EXPECT_NE(Console("USER_REMOVE red").find("md5_password_removed"), std::string::npos);
    EXPECT_EQ(sn_TeamAccounts().count("red"), 0u);
    Console("LOCAL_USER eve x", 1);
    EXPECT_EQ(sn_UserAccounts().count("eve"), 0u) << "only the owner makes accounts";

    // the passwords never show
    EXPECT_EQ(std::string(tConfItemBase::SecretSafeLine("LOCAL_USER joe secret").c_str()), "LOCAL_USER");
    EXPECT_EQ(std::string(tConfItemBase::SecretSafeLine("local_team red secret").c_str()), "local_team");
}

TEST_F(KrawallTest, LocalCheck)
{
    Console("LOCAL_USER joe secret");
    Console("LOCAL_TEAM jo teampw");

    // the answer a client computes for a password
    auto answer = [](const char *method, const char *user, const char *password, const char *address) {
        // Follows the client's order: hash the password, bind the salt to the address the client
        // believes it is talking to, then combine the two.
        nKrawall::nMethod m(method, "", "");
        Bytes hash, salt = Counting(), out;
        m.ScramblePassword(nKrawall::nScrambleInfo(user), password, hash);
        m.ScrambleSalt(salt, address);
        m.ScrambleWithSalt(nKrawall::nScrambleInfo(user), hash, salt, out, nKrawall::nSettings());
        return out;
    };

    // The bmd5 row succeeds with a different address because bmd5 never mixes the address into the
    // salt. A failed login still reports the level of the account it found, 12 for joe, and 19
    // when there is none.
    struct Case
    {
        const char *what, *user, *method, *password, *clientAddress;
        bool success;
        int level;
        const char *error;
    } const cases[] = {
        {"right password", "joe", "md5", "secret", "1.2.3.4:5", true, 12, ""},
        {"right password, bmd5", "joe", "bmd5", "secret", "other", true, 12, ""},
        {"wrong password", "joe", "md5", "wrong", "1.2.3.4:5", false, 12, "login_error_local_password"},
        {"another server's answer", "joe", "md5", "secret", "6.6.6.6:5", false, 12, "login_error_local_password"},
        {"team account", "john", "md5", "teampw", "1.2.3.4:5", true, 8, ""},
        {"no account", "ann", "md5", "x", "1.2.3.4:5", false, 19, "login_error_local_nouser"},
        {"unknown method", "joe", "sha1", "secret", "1.2.3.4:5", false, 12, "local method not found"},
    };
    for (Case const &c : cases)
    {
        nKrawall::nCheckResultBase result;
        result.username = c.user;
        nKrawall::nPasswordCheckData data;
        data.method = nKrawall::nMethod(c.method, "", "");
        data.salt = Counting();
        data.hash = answer(c.method, c.user, c.password, c.clientAddress);
        data.serverAddress = "1.2.3.4:5";
        nKrawall::CheckScrambledPassword(result, data);
        EXPECT_EQ(result.success, c.success) << c.what;
        EXPECT_EQ(result.accessLevel, c.level) << c.what;
        std::string error = ErrorOf(result.errorText);
        // An empty expected text is found in any string, so the successful rows rest on the
        // success flag and the level.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }

    // sixteen zero bytes never pass, whatever the method
    for (const char *method : {"md5", "bmd5", "sha1", ""})
    {
        nKrawall::nCheckResultBase result;
        result.username = "joe";
        nKrawall::nPasswordCheckData data;
        data.method = nKrawall::nMethod(method, "", "");
        nKrawall::CheckScrambledPassword(result, data);
        EXPECT_FALSE(result.success) << method;
    }

    // a method switched off after the login began is never compared
    {
        nKrawall::nCheckResultBase result;
        result.username = "joe";
        nKrawall::nPasswordCheckData data;
        data.settings.hashMethodBlacklist = "md5";
        data.method = nKrawall::nMethod("md5", "", "");
        data.hash = answer("md5", "joe", "secret", "");
        nKrawall::CheckScrambledPassword(result, data);
        EXPECT_FALSE(result.success);
        // The text matters as much as the failure: it shows that the login was turned down for its
        // method and not for a wrong password.
        EXPECT_NE(ErrorOf(result.errorText).find("unsupported hash method md5"), std::string::npos);
    }

    // a hash stored with another prefix than the method asked for
    nKrawall::nCheckResultBase result;
    result.username = "joe";
    nKrawall::nPasswordCheckData data;
    // The settings now carry the prefix "new" while the requested method has an empty one, so the
    // check must report the mismatch and not blame the password.
    data.settings.md5Prefix = "new";
    data.method = nKrawall::nMethod("md5", "", "");
    nKrawall::CheckScrambledPassword(result, data);
    EXPECT_NE(ErrorOf(result.errorText).find("login_error_methodmismatch"), std::string::npos);
}
