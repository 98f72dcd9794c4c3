// Login names (escaping and unescaping), message 204 "AuthWanted" and the
// stored passwords with their configuration line.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

#include "eAuthRequest.h"
#include "eUserConfig.h"
#include "engine/people/rights_support.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tDirectories.h"

namespace
{
std::string Str(tString const &s)
{
    return s.c_str();
}
} // namespace

// A backslash protects characters with a meaning of their own, and other bytes become a percent
// sign with two hex digits. In the first row the x after 0 gets a backslash, the blank turns into
// \_ and the colon into \: while the rest stays as it is.
TEST(LoginNames, EscapingRoundTrips)
{
    struct Case
    {
        char const *plain;
        // True leaves an @ as it stands, false puts a backslash before it.
        bool keepAt;
        char const *escaped;
    } const cases[] = {
        {"0xff0000 a:b", false, "0\\xff0000\\_a\\:b"},   // no colour code, blank, colon
        {"user@forum", true, "user@forum"},
        {"user@forum", false, "user\\@forum"},
        {"100%\\", true, "100\\%\\\\"},
        {"\xE9t\xE9", true, "%E9t%E9"},                     // bytes above 127 as upper-case hex
        {"tab\there", true, "tab%09here"},
        {"x0x", true, "x0\\x"},                             // only an x right after a 0
        {"0X", true, "0X"},
        {"~!\x7F", true, "~!\x7F"},
        {"", true, ""},
    };
    for (Case const &c : cases)
    {
        EXPECT_EQ(Str(se_EscapeName(c.plain, c.keepAt)), c.escaped) << c.plain;
        // Unescaping needs no keepAt flag, because a bare @ and an escaped one both come back as
        // @.
        EXPECT_EQ(Str(se_UnEscapeName(c.escaped)), c.plain) << c.escaped;
    }
}

// These texts are not what escaping would produce, so they are checked in one direction only.
// Decoding needs a percent sign and two hex digits: "%41%62" gives "Ab", but "%4" stays as it is.
// A backslash before an ordinary letter simply disappears.
TEST(LoginNames, UnescapingOutsideTheFormatStaysSafe)
{
    struct Case
    {
        char const *text;
        char const *plain;
    } const cases[] = {
        {"ab\\", "ab"},         // a trailing backslash is dropped
        {"%4", "%4"},           // a percent sign without two hex digits stays
        {"%", "%"},
        {"%zz1", "%zz1"},
        {"a%00b", "ab"},        // a zero byte cannot live in a name
        {"%41%62", "Ab"},
        {"\\@\\q", "@q"},
    };
    for (Case const &c : cases)
        EXPECT_EQ(Str(se_UnEscapeName(c.text)), c.plain) << c.text;
}

// The authority is what follows the first @, so later ones belong to it. Without any @ the whole
// text is the authority, and with nothing after the @ it is empty.
TEST(LoginNames, AuthorityOfAnId)
{
    EXPECT_EQ(Str(se_GetAuthorityFromGid("a@b@c")), "b@c");
    EXPECT_EQ(Str(se_GetAuthorityFromGid("forum")), "forum");
    EXPECT_EQ(Str(se_GetAuthorityFromGid("a@")), "");

}

// Fixes the wire layout in 16-bit words: player ID, flag, string length, then the characters
// packed two to a word.
TEST(LoginWishMessage, LayoutAndShortMessages)
{
    rights_test::UseRightsLanguage();
    nDescriptor &descriptor = se_LoginWantedDescriptor();
    EXPECT_EQ(descriptor.ID(), 204);
    EXPECT_STREQ(descriptor.GetName(), "AuthWanted");
    EXPECT_FALSE(descriptor.AcceptWithoutConnection());
    EXPECT_EQ(nDescriptor::Find(204), &descriptor);

    tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(descriptor));
    eLoginWish wish;
    wish.playerID = 517;
    wish.wanted = true;
    wish.loginName = "ab";
    se_WriteLoginWish(*message, wish);
    // One word each for ID, flag and length, plus two for the string: "ab" with its terminating
    // zero takes three bytes, which fill one word and start another.
    ASSERT_EQ(message->DataLen(), 5);
    EXPECT_EQ(message->Data(0), 517);
    EXPECT_EQ(message->Data(1), 1);
    EXPECT_EQ(message->Data(2), 3); // the string's stored length
    // The first character sits in the low byte: 97 + 256 * 98 = 25185.
    EXPECT_EQ(message->Data(3), 'a' + 256 * 'b');

    eLoginWish read;
    se_ReadLoginWish(*message, read);
    EXPECT_EQ(read.playerID, 517);
    EXPECT_TRUE(read.wanted);
    EXPECT_EQ(Str(read.loginName), "ab");

    // Holds only the player ID. Reading the missing fields must throw nIgnore instead of yielding
    // a half-filled wish.
    tJUST_CONTROLLED_PTR<nMessage> cut(new nMessage(descriptor));
    *cut << static_cast<unsigned short>(5);
    ConsoleCapture quiet;
    EXPECT_THROW(se_ReadLoginWish(*cut, read), nIgnore);
}

namespace
{
// The password table and st_protectFiles are global. The table is emptied before and after a test,
// and the switch goes back to true because one test turns it off.
class StoredPasswords : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rights_test::UseRightsLanguage(); }
    void SetUp() override { se_StoredPasswords().clear(); }
    void TearDown() override
    {
        se_StoredPasswords().clear();
        st_protectFiles = true;
    }

    // Builds a record whose bytes depend on the seed, so mixed-up records show. Seed 1 gives 16,
    // 31 and so on up to 241; higher seeds wrap at 256, as with seed 2, where the last byte is 32
    // + 225 = 257 and becomes 1.
    static eStoredPassword Record(char const *user, char const *key, int seed, bool onDisk)
    {
        eStoredPassword r;
        r.user = user;
        r.methodKey = key;
        for (int i = 0; i < 16; ++i)
            r.password[i] = static_cast<unsigned char>(seed * 16 + i * 15);
        r.onDisk = onDisk;
        return r;
    }

    // the "PASSWORD" lines of what the user configuration would hold
    static std::string Saved()
    {
        // Goes through the saving of the whole configuration, so the test sees the lines as they
        // would stand in the file, and then keeps those whose first word is PASSWORD.
        std::ostringstream all;
        tConfItemBase::SaveAll(all);
        std::istringstream lines(all.str());
        std::string line, mine;
        while (std::getline(lines, line))
        {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "PASSWORD")
                mine += line + "\n";
        }
        return mine;
    }

    // Runs at owner level so that missing rights cannot be why a line adds nothing, and captures
    // the console to keep messages about bad lines out of the test output.
    static void Load(std::string const &text)
    {
        ConsoleCapture quiet;
        tCurrentAccessLevel scope(0, true);
        std::istringstream s(text);
        tConfItemBase::LoadAll(s);
    }

    // Turns records into text so that one comparison covers user, key, disk flag and the 16 bytes,
    // and a failure prints both sides. The cast to int makes the bytes appear as numbers, not
    // characters.
    static std::string Describe(std::vector<eStoredPassword> const &records)
    {
        std::ostringstream o;
        for (eStoredPassword const &r : records)
        {
            o << '[' << r.user.c_str() << '|' << r.methodKey.c_str() << '|' << r.onDisk;
            for (int i = 0; i < 16; ++i)
                o << ' ' << int(r.password[i]);
            o << ']';
        }
        return o.str();
    }
};
} // namespace

// Of five records three are expected back: the second is not meant for the disk, and the third has
// a blank in its method key.
TEST_F(StoredPasswords, SaveAndLoadGiveTheSameRecords)
{
    std::vector<eStoredPassword> &table = se_StoredPasswords();
    table.push_back(Record("alice@forum", "md5|pre|suf", 1, true));
    table.push_back(Record("kept in memory", "md5||", 2, false));
    table.push_back(Record("Bob Smith", "bmd5|a b|", 3, true)); // a blank in the key cannot be read back
    table.push_back(Record("carol", "bmd5|x|y", 4, true));
    table.push_back(Record("", "md5|p|q", 5, true));

    std::string const text = Saved();
    // one separator per further record: a line break, the name and a tab
    EXPECT_EQ(text.find("PASSWORD\tPASSWORD"), std::string::npos) << text;
    // A further record starts on a line of its own, which also lets Saved() pick it up by its
    // first word.
    EXPECT_NE(text.find("\nPASSWORD\t1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("kept in memory"), std::string::npos) << "only records meant for the disk";

    // Copied before the table is cleared, as `table` refers to the global vector itself.
    std::vector<eStoredPassword> expected = {table[0], table[3], table[4]};
    table.clear();
    Load(text);
    EXPECT_EQ(Describe(table), Describe(expected)) << text;

    // and the file written from what was read reads back the same again,
    // in the same order, however often it is saved
    for (int save = 0; save < 3; ++save)
    {
        std::string const again = Saved();
        // Without this the loaded records would join the ones already there as repeats of the same
        // user and key, which are kept but lose their disk flag.
        table.clear();
        Load(again);
        EXPECT_EQ(Describe(table), Describe(expected)) << again;
    }
}

// A full line has a leading 1, sixteen decimal bytes, the method key, a tab and the user. A
// leading 0 stands for no record, which is also how an empty table is written.
TEST_F(StoredPasswords, LinesOutsideTheFormatAddNothing)
{
    EXPECT_NE(Saved().find("PASSWORD 0 "), std::string::npos) << "an empty table writes 0";

    // The lines are loaded together, so the check below also shows that none of them leaves a
    // partial record behind.
    Load("PASSWORD 0 \n"
         "PASSWORD 1 1 2 3\n"                                   // hash cut short
         "PASSWORD 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 256\tmd5||\tx\n" // not a byte
         "PASSWORD 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"   // no method key
         "PASSWORD x\n");
    EXPECT_TRUE(se_StoredPasswords().empty()) << Describe(se_StoredPasswords());

    // the same user and key twice: the second is kept but not written again
    Load("PASSWORD 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\tmd5|a|b\tdan\n"
         "PASSWORD 1 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9\tmd5|a|b\tdan\n");
    ASSERT_EQ(se_StoredPasswords().size(), 2u);
    EXPECT_TRUE(se_StoredPasswords()[0].onDisk);
    EXPECT_FALSE(se_StoredPasswords()[1].onDisk);
}

// Checks the file mode of user.cfg: st_protectFiles decides while the table is empty, but stored
// passwords force 0600 even with the switch off.
TEST_F(StoredPasswords, UserConfigurationStaysOwnerOnlyWithPasswords)
{
    TempDir dir("vx_rights");
    tString const var = tDirectories::GetVar();
    tDirectories::SetVar(tString(dir.Path().c_str()));
    // A fixed mask makes the unprotected mode predictable: 0666 without the bits of 022 is 0644.
    // The mask and the var directory belong to the whole process, so both are put back at the end.
    mode_t const previous = umask(022);
    st_protectFiles = false;

    auto mode = [&]() {
        struct stat st;
        // A missing file gives -1, which no real mode can equal, so a failed save cannot pass for
        // a right one.
        if (stat((dir / "user.cfg").c_str(), &st) != 0)
            return -1;
        return static_cast<int>(st.st_mode & 0777);
    };

    st_SaveConfig();
    EXPECT_EQ(mode(), 0644) << "without stored passwords the switch decides";

    se_StoredPasswords().push_back(Record("eve", "md5||", 6, true));
    st_SaveConfig();
    EXPECT_EQ(mode(), 0600);
    EXPECT_NE(dir.Read("user.cfg").find("\teve\n"), std::string::npos);

    ConsoleCapture quiet;
    // Empties the table and rewrites the file by itself: the test reads user.cfg straight
    // afterwards without another st_SaveConfig().
    se_DeletePasswords();
    EXPECT_TRUE(se_StoredPasswords().empty());
    EXPECT_EQ(dir.Read("user.cfg").find("\teve"), std::string::npos);
    EXPECT_TRUE(quiet.Contains("network_opts_deletepw_complete"));

    umask(previous);
    tDirectories::SetVar(var);
}

// A request is answered from the table when the user matches and method, prefix and suffix
// together match the stored key: "md5", "p" and "s" find "md5|p|s". Otherwise the answer is marked
// aborted.
TEST_F(StoredPasswords, StoredPasswordsAnswerWithoutAsking)
{
    // Not marked for the disk, which shows that records held only in memory are used as well.
    se_StoredPasswords().push_back(Record("ann", "md5|p|s", 7, false));
    struct Case
    {
        char const *what;
        char const *method, *prefix, *user;
        bool failedBefore;
        bool aborted, automatic;
    } const cases[] = {
        {"stored record", "md5", "p", "ann", false, false, true},
        {"another user", "md5", "p", "bob", false, true, false},
        {"another prefix", "md5", "q", "ann", false, true, false},
        {"the last try failed", "md5", "p", "ann", true, true, false},
        {"unknown method", "sha", "p", "ann", false, true, false},
    };
    for (Case const &c : cases)
    {
        nKrawall::nPasswordRequest request;
        request.method = c.method;
        request.prefix = c.prefix;
        request.suffix = "s";
        // A match is not enough after a failure; otherwise the password just refused would be sent
        // again.
        request.failureOnLastTry = c.failedBefore;
        nKrawall::nPasswordAnswer answer;
        answer.username = c.user;
        ConsoleCapture console;
        se_PasswordCallback(request, answer);
        EXPECT_EQ(answer.aborted, c.aborted) << c.what;
        EXPECT_EQ(answer.automatic, c.automatic) << c.what;
        if (c.automatic)
        {
            EXPECT_TRUE(answer.scrambled == se_StoredPasswords()[0].password) << c.what;
        }
        // Only the unknown method is reported on the console; the other refusals must not print
        // this message.
        EXPECT_EQ(console.Contains("Unknown password scrambling method"), std::string(c.method) == "sha") << c.what;
    }
}
