// Login requests: name escaping, message 204 "AuthWanted" and the stored
// passwords with their configuration line "PASSWORD".

#include "eAuthRequest.h"

#include <istream>
#include <ostream>

#include "nDescriptor.h"
#include "nMessage.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

// ---------------------------------------------------------------------------
// login names

static int se_HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

tString se_UnEscapeName(tString const &text)
{
    tString plain;
    for (char const *p = text.c_str(); *p; ++p)
    {
        if (*p == '\\')
        {
            ++p;
            if (!*p)
                break; // a backslash at the very end
            plain << (*p == '_' ? ' ' : *p);
        }
        else if (*p == '%' && se_HexDigit(p[1]) >= 0 && se_HexDigit(p[2]) >= 0)
        {
            char const byte = static_cast<char>(se_HexDigit(p[1]) * 16 + se_HexDigit(p[2]));
            if (byte) // a string ends at a zero byte; keep the rest
                plain << byte;
            p += 2;
        }
        else
            plain << *p;
    }
    return plain;
}

tString se_GetAuthorityFromGid(tString const &id)
{
    int const at = id.StrPos("@");
    if (at < 0)
        return id;
    return id.SubStr(at + 1);
}

// ---------------------------------------------------------------------------
// message 204

void se_WriteLoginWish(nMessage &message, eLoginWish const &wish)
{
    message << wish.playerID << wish.wanted << wish.loginName;
}

void se_ReadLoginWish(nMessage &message, eLoginWish &wish)
{
    message >> wish.playerID;
    message >> wish.wanted;
    message >> wish.loginName;
}

// the server's handler (with the player code)
void se_LoginWanted(nMessage &message);

nDescriptor &se_LoginWantedDescriptor()
{
    static nDescriptor descriptor(204, &se_LoginWanted, "AuthWanted", false);
    return descriptor;
}

// registered at start-up like every other message type
static nDescriptor &se_loginWantedDescriptor = se_LoginWantedDescriptor();

// ---------------------------------------------------------------------------
// stored passwords

std::vector<eStoredPassword> &se_StoredPasswords()
{
    static std::vector<eStoredPassword> passwords;
    return passwords;
}

int se_PasswordStorageMode = 0;
static tConfItem<int> se_passwordStorageModeConf("PASSWORD_STORAGE", se_PasswordStorageMode);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedAuthRequestConf{&se_passwordStorageModeConf};

namespace
{
// A field that can be written into one configuration line and read back as
// the same field: no line break at all, and for the method key no blank.
bool FitsOnLine(tString const &text, bool oneWord)
{
    for (char const *p = text.c_str(); *p; ++p)
    {
        if (*p == '\n' || *p == '\r')
            return false;
        if (oneWord && (*p == ' ' || *p == '\t'))
            return false;
    }
    return true;
}

bool GoesToDisk(eStoredPassword const &record)
{
    return record.onDisk && !record.methodKey.Empty() && FitsOnLine(record.methodKey, true) &&
           FitsOnLine(record.user, false);
}

void SkipBlanks(std::istream &s)
{
    while (s.peek() == ' ' || s.peek() == '\t')
        s.get();
}

// "PASSWORD": one stored password per line. Further records follow the
// item's own line as lines of their own, each starting with the item's name.
class tConfItemPassword : public tConfItemBase
{
public:
    tConfItemPassword() : tConfItemBase("PASSWORD")
    {
        SetSecretArguments();
        SetGuarded();
    }

    void ReadVal(std::istream &s) override
    {
        int present = 0;
        s >> present;
        if (s.fail() || present == 0)
            return;

        eStoredPassword record;
        nKrawall::ReadScrambledPassword(s, record.password);
        if (s.fail())
        {
            ReportReadError(name);
            return;
        }
        SkipBlanks(s);
        while (s.good() && s.peek() != std::char_traits<char>::eof() && s.peek() != ' ' && s.peek() != '\t' &&
               s.peek() != '\n' && s.peek() != '\r')
            record.methodKey << static_cast<char>(s.get());
        if (record.methodKey.Empty())
        {
            ReportReadError(name);
            return;
        }
        SkipBlanks(s);
        while (s.good() && s.peek() != std::char_traits<char>::eof() && s.peek() != '\n' && s.peek() != '\r')
            record.user << static_cast<char>(s.get());

        record.onDisk = true;
        std::vector<eStoredPassword> &passwords = se_StoredPasswords();
        for (eStoredPassword const &earlier : passwords)
            if (earlier.user == record.user && earlier.methodKey == record.methodKey)
                record.onDisk = false; // the earlier one is written already
        passwords.push_back(record);
    }

    void WriteVal(std::ostream &s) override
    {
        std::vector<eStoredPassword> const &passwords = se_StoredPasswords();
        bool first = true;
        // first to last, the order reading appends them in: written the other
        // way, the records would swap their order at every save
        for (eStoredPassword const &record : passwords)
        {
            if (!GoesToDisk(record))
                continue;
            if (!first)
                s << '\n' << name << '\t';
            first = false;
            s << "1 ";
            nKrawall::WriteScrambledPassword(record.password, s);
            s << '\t' << record.methodKey << '\t' << record.user;
        }
        if (first)
            s << "0 ";
    }

    // stays out of spawned scripts' environment
    bool CanSave() override { return false; }
};

tConfItemPassword se_passwordItem;

bool HoldsSecrets()
{
    return se_StoredPasswordsOnDisk();
}
tConfigHoldsSecrets se_passwordsAreSecret(&HoldsSecrets);
} // namespace

bool se_StoredPasswordsOnDisk()
{
    for (eStoredPassword const &record : se_StoredPasswords())
        if (GoesToDisk(record))
            return true;
    return false;
}

void se_DeletePasswords()
{
    se_StoredPasswords().clear();
    st_SaveConfig();
    tConsole::Message(tOutput("$network_opts_deletepw_complete"), tOutput(), 5);
}

tString se_PasswordMethodKey(nKrawall::nPasswordRequest const &request)
{
    tString key(request.method);
    key << "|" << request.prefix << "|" << request.suffix;
    return key;
}

void se_PasswordCallback(nKrawall::nPasswordRequest const &request, nKrawall::nPasswordAnswer &answer)
{
    if (request.method != "md5" && request.method != "bmd5")
    {
        con << "INTERNAL ERROR: Unknown password scrambling method requested.\n";
        answer.aborted = true;
        return;
    }

    tString const key = se_PasswordMethodKey(request);
    eStoredPassword const *stored = nullptr;
    for (eStoredPassword const &record : se_StoredPasswords())
        if (record.user == answer.username && record.methodKey == key)
        {
            stored = &record;
            break;
        }

    if (!stored || request.failureOnLastTry)
    {
        // the question would have to be shown; nobody is there to answer it
        answer.aborted = true;
        return;
    }

    answer.username = stored->user;
    answer.scrambled = stored->password;
    answer.automatic = true;
    answer.aborted = false;
}
