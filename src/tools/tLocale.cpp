// Localised output, language entries and language files.

#include "tLocale.h"

#include <fstream>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tDirectories.h"
#include "tError.h"

tString st_internalEncoding("latin1");

// One text of an entry in one language (null: read before any language line).
class tLocaleSubItem : public tListItem<tLocaleSubItem>
{
public:
    tLocaleSubItem(tLocaleSubItem *&anchor, tLanguage const *language, tString const &text)
        : language_(language), text_(text)
    {
        Insert(anchor);
    }

    tLanguage const *language_;
    tString text_;
};

namespace
{
// The global buffers below are created on first use and never destroyed:
// outputs are printed from static initialisers and from destructors at exit.

// Template parameters set by printed outputs; they persist between outputs.
std::vector<tString> &TemplateParameters()
{
    static auto *parameters = new std::vector<tString>;
    return *parameters;
}

// Parameter numbers come from code, but a wild number must not make the
// table allocate without bound.
bool ValidParameter(int n)
{
    return n >= 0 && n < 10000;
}

tString &TemplateParameter(int n)
{
    std::vector<tString> &parameters = TemplateParameters();
    if (static_cast<size_t>(n) >= parameters.size())
        parameters.resize(n + 1);
    return parameters[n];
}

// All entries, by identifier (byte order). Entries live for the whole run;
// the table is never destroyed, so outputs printed during exit still find
// their entries.
std::map<std::string, tLocaleItem *> &Entries()
{
    static auto *entries = new std::map<std::string, tLocaleItem *>;
    return *entries;
}

tLanguage *s_languageAnchor = nullptr;
tLanguage const *s_firstLanguage = nullptr;
tLanguage const *s_secondLanguage = nullptr;
tLanguage *s_currentLanguage = nullptr; // the language lines of files set it

tLanguage const *s_english = nullptr;
bool s_englishReported = false;
bool s_englishMayLoad = true;

// include lines nest; a file that includes itself must not recurse forever
int s_includeDepth = 0;
int const maxIncludeDepth = 16;

tString &GameNameRef()
{
    static auto *name = new tString("Velmorande");
    return *name;
}

char const *const englishName = "British English";

// Decodes the text part of an entry line: "\n" becomes a newline; "\1" to
// "\9" and "\g" stay and mark the entry as holding placeholders; any other
// backslash stays as it is.
tString DecodeEntryText(tString const &raw, bool &placeholders)
{
    tString result;
    int len = raw.VisibleLen();
    for (int i = 0; i < len; ++i)
    {
        char c = raw[i];
        if (c == '\\' && i + 1 < len)
        {
            char d = raw[i + 1];
            if (d == 'n')
            {
                result += '\n';
                ++i;
                continue;
            }
            if ((d >= '1' && d <= '9') || d == 'g')
            {
                result += c;
                result += d;
                placeholders = true;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void SkipRestOfLine(std::istream &in)
{
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}
} // namespace

// ---------------------------------------------------------------- tOutput

tOutputItemBase::tOutputItemBase(tOutput &output)
{
    Insert(output.anchor_);
}

tOutputItemBase::~tOutputItemBase() = default;

tOutputItemLocale::tOutputItemLocale(tOutput &output, tLocaleItem const &entry)
    : tOutputItemBase(output), entry_(&entry)
{
}

void tOutputItemLocale::Print(tString &target) const
{
    target += static_cast<char const *>(*entry_);
}

void tOutputItemLocale::Clone(tOutput &output) const
{
    new tOutputItemLocale(output, *entry_);
}

bool tOutputItemLocale::HasText() const
{
    return entry_->HasText();
}

void tOutputItemSpace::Print(tString &target) const
{
    target += ' ';
}

void tOutputItemSpace::Clone(tOutput &output) const
{
    new tOutputItemSpace(output);
}

tOutputItemTemplate::tOutputItemTemplate(tOutput &output, int n, char const *text)
    : tOutputItemBase(output), n_(n), text_(text)
{
}

void tOutputItemTemplate::Print(tString &) const
{
    if (ValidParameter(n_))
        TemplateParameter(n_) = text_;
}

void tOutputItemTemplate::Clone(tOutput &output) const
{
    new tOutputItemTemplate(output, n_, text_);
}

tOutput::tOutput() : anchor_(nullptr)
{
}

tOutput::~tOutput()
{
    Clear();
}

tOutput::tOutput(char const *text) : anchor_(nullptr)
{
    AddString(text);
}

tOutput::tOutput(tString const &literal) : anchor_(nullptr)
{
    new tOutputItem<tString>(*this, literal);
}

tOutput::tOutput(tLocaleItem const &entry) : anchor_(nullptr)
{
    new tOutputItemLocale(*this, entry);
}

tOutput::tOutput(tOutput const &other) : anchor_(nullptr)
{
    Append(other);
}

tOutput &tOutput::operator=(tOutput const &other)
{
    if (this != &other)
    {
        Clear();
        Append(other);
    }
    return *this;
}

tOutput &tOutput::AddString(char const *text)
{
    if (!text || !*text)
        return *this;
    if (text[0] == ' ' && text[1] == 0)
        return AddSpace();
    if (text[0] == '$')
        return AddLocale(text + 1);
    return AddLiteral(text);
}

tOutput &tOutput::AddLiteral(char const *text)
{
    new tOutputItem<tString>(*this, tString(text));
    return *this;
}

tOutput &tOutput::AddLocale(char const *identifier)
{
    new tOutputItemLocale(*this, tLocaleItem::Find(identifier));
    return *this;
}

tOutput &tOutput::AddSpace()
{
    new tOutputItemSpace(*this);
    return *this;
}

tOutput &tOutput::SetTemplateParameter(int n, char const *value)
{
    new tOutputItemTemplate(*this, n, value);
    return *this;
}

tOutput &tOutput::SetTemplateParameter(int n, int value)
{
    tString s;
    s << value;
    return SetTemplateParameter(n, static_cast<char const *>(s));
}

tOutput &tOutput::SetTemplateParameter(int n, float value)
{
    tString s;
    s << value;
    return SetTemplateParameter(n, static_cast<char const *>(s));
}

tOutput &tOutput::Append(tOutput const &other)
{
    // the items are chained newest first; clone them oldest first so the
    // copy keeps their order (collect first: appending to oneself adds to
    // the chain being walked)
    std::vector<tOutputItemBase const *> items;
    for (tOutputItemBase const *item = other.anchor_; item; item = item->Next())
        items.push_back(item);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        (*it)->Clone(*this);
    return *this;
}

void tOutput::Clear()
{
    while (anchor_)
        delete anchor_; // unlinks itself, the next item becomes the anchor
}

void tOutput::Print(tString &target) const
{
    std::vector<tOutputItemBase const *> items;
    for (tOutputItemBase const *item = anchor_; item; item = item->Next())
        items.push_back(item);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        (*it)->Print(target);
}

bool tOutput::HasAllTexts() const
{
    for (tOutputItemBase const *item = anchor_; item; item = item->Next())
        if (!item->HasText())
            return false;
    return true;
}

tOutput::operator char const *() const
{
    static tString *buffers = new tString[5];
    static int next = 0;
    tString &buffer = buffers[next];
    next = (next + 1) % 5;
    buffer = "";
    Print(buffer);
    return buffer;
}

tOutput &operator<<(tOutput &o, char const *text)
{
    return o.AddString(text);
}

tOutput &operator<<(tOutput &o, char *text)
{
    return o.AddString(text);
}

tOutput &operator<<(tOutput &o, tOutput const &other)
{
    return o.Append(other);
}

std::ostream &operator<<(std::ostream &s, tOutput const &o)
{
    tString text;
    o.Print(text);
    return s << text;
}

// the string conversions declared with tString
tString::tString(const tOutput &output) : tString()
{
    output.Print(*this);
}

tString &tString::operator=(const tOutput &output)
{
    tString text(output);
    return *this = text;
}

// ------------------------------------------------------------ tLocaleItem

tLocaleItem::tLocaleItem(char const *identifier)
    : identifier_(identifier), texts_(nullptr), hasPlaceholders_(false)
{
}

tLocaleItem::~tLocaleItem()
{
    while (texts_)
        delete texts_;
}

tLocaleItem &tLocaleItem::Find(char const *identifier)
{
    std::string key(identifier ? identifier : "");
    auto &entries = Entries();
    auto found = entries.find(key);
    if (found != entries.end())
        return *found->second;
    auto *entry = new tLocaleItem(key.c_str());
    entry->AddRef(); // the table's reference
    entries[key] = entry;
    return *entry;
}

void tLocaleItem::SetText(tLanguage const *language, tString const &text)
{
    for (tLocaleSubItem *sub = texts_; sub; sub = sub->Next())
        if (sub->language_ == language)
        {
            sub->text_ = text;
            return;
        }
    new tLocaleSubItem(texts_, language, text);
}

bool tLocaleItem::HasText() const
{
    char const *resolved = *this; // loads the pending English texts
    return texts_ && resolved && *resolved;
}

tLocaleItem::operator char const *() const
{
    // English is looked up (and its absence reported) once it exists; a
    // resolution that happens before the language list is scanned must not
    // leave the whole run without its English fall-back
    if (!s_english)
    {
        s_english = tLanguage::FindSloppy(tString(englishName));
        if (!s_english && !s_englishReported)
        {
            s_englishReported = true;
            tLanguage::FindStrict(tString(englishName));
        }
    }

    tString const *chosen = nullptr;
    for (;;)
    {
        tString const *first = nullptr;
        tString const *second = nullptr;
        tString const *english = nullptr;
        tString const *earliest = nullptr;
        for (tLocaleSubItem const *sub = texts_; sub; sub = sub->Next())
        {
            if (s_firstLanguage && sub->language_ == s_firstLanguage && !first)
                first = &sub->text_;
            if (s_secondLanguage && sub->language_ == s_secondLanguage && !second)
                second = &sub->text_;
            if (s_english && sub->language_ == s_english && !english)
                english = &sub->text_;
            earliest = &sub->text_; // the chain is newest first
        }

        if (first)
        {
            chosen = first;
            break;
        }
        if (!second && !english && s_englishMayLoad && s_english)
        {
            s_englishMayLoad = false;
            s_english->Load();
            continue;
        }
        chosen = second ? second : english ? english : earliest;
        break;
    }

    if (!chosen)
        return identifier_;
    if (!hasPlaceholders_)
        return *chosen;

    static tString &buffer = *new tString;
    buffer = "";
    int len = chosen->VisibleLen();
    for (int i = 0; i < len; ++i)
    {
        char c = (*chosen)[i];
        if (c != '\\')
        {
            buffer += c;
            continue;
        }
        if (i + 1 >= len)
            break; // a trailing backslash is dropped
        char d = (*chosen)[++i];
        if (d == 'g')
            buffer += GameNameRef();
        else if (d >= '1' && d <= '9')
        {
            int n = d - '0';
            buffer += TemplateParameter(n);
        }
        else if (d == '\\')
            buffer += '\n';
        // any other escaped character is dropped with its backslash
    }
    return buffer;
}

std::ostream &operator<<(std::ostream &s, tLocaleItem const &t)
{
    return s << static_cast<char const *>(t);
}

// Reads one language file. complete false stops at the file's language line
// and remembers the file for that language.
void tLocaleItem::Load(char const *file, bool complete)
{
    if (!file || s_includeDepth >= maxIncludeDepth)
        return;

    tString path("language/");
    path += file;
    std::ifstream in;
    if (!tDirectories::Data().Open(in, path))
        return;

    ++s_includeDepth;
    while (in.good())
    {
        tString word;
        in >> word;
        if (word.Empty())
            continue;

        if (word[0] == '#')
        {
            SkipRestOfLine(in);
        }
        else if (word == "language")
        {
            tString name;
            name.ReadLine(in);
            s_currentLanguage = tLanguage::Find(name);
            if (!complete)
            {
                s_currentLanguage->LoadLater(file);
                break;
            }
        }
        else if (word == "include")
        {
            tString name;
            name.ReadLine(in);
            Load(name, complete);
        }
        else
        {
            tString raw;
            raw.ReadLine(in);
            tLocaleItem &entry = Find(word);
            bool placeholders = false;
            tString text = DecodeEntryText(raw, placeholders);
            if (placeholders)
                entry.hasPlaceholders_ = true;
            entry.SetText(s_currentLanguage, text);
        }
    }
    --s_includeDepth;
}

// -------------------------------------------------------------- tLanguage

tLanguage::tLanguage(tString const &name) : name_(name)
{
    Insert(s_languageAnchor);
}

tLanguage::~tLanguage()
{
    if (s_firstLanguage == this)
        s_firstLanguage = nullptr;
    if (s_secondLanguage == this)
        s_secondLanguage = nullptr;
    if (s_english == this)
        s_english = nullptr;
    if (s_currentLanguage == this)
        s_currentLanguage = nullptr;
}

tLanguage *tLanguage::FindSloppy(tString const &name)
{
    for (tLanguage *language = s_languageAnchor; language; language = language->Next())
        if (language->name_ == name)
            return language;
    return nullptr;
}

tLanguage *tLanguage::Find(tString const &name)
{
    tLanguage *language = FindSloppy(name);
    if (!language)
        language = new tLanguage(name);
    return language;
}

tLanguage *tLanguage::FindStrict(tString const &name)
{
    tLanguage *language = FindSloppy(name);
    if (!language)
        tERR_ERROR_INT("Language " << name << " not found.");
    return language;
}

tLanguage *tLanguage::FirstLanguage()
{
    return s_languageAnchor;
}

void tLanguage::LoadLater(char const *file)
{
    file_ = file;
}

void tLanguage::Load() const
{
    if (file_.Empty())
        return;
    // emptied first: the file is read at most once, even when reading it
    // leads back here
    tString file = file_;
    file_ = "";
    tLocaleItem::Load(file, true);
}

void tLanguage::SetFirstLanguage() const
{
    s_firstLanguage = this;
    Load();
}

void tLanguage::SetSecondLanguage() const
{
    s_secondLanguage = this;
    Load();
}

// ---------------------------------------------------------------- tLocale

tLocaleItem const &tLocale::Find(char const *identifier)
{
    return tLocaleItem::Find(identifier);
}

bool tLocale::Load(char const *file)
{
    tLocaleItem::Load(file, false);
    if (!tLanguage::FindSloppy(tString(englishName)))
        return false;
    GameNameRef() = static_cast<char const *>(tLocaleItem::Find("game_name"));
    return true;
}

void tLocale::Clear()
{
    while (s_languageAnchor)
        delete s_languageAnchor;

    // the texts belonged to the languages just deleted; drop them so that a
    // language created later can never be mistaken for an old one, and let
    // a new language list start from scratch
    for (auto &entry : Entries())
    {
        while (entry.second->texts_)
            delete entry.second->texts_;
        entry.second->hasPlaceholders_ = false;
    }
    s_english = nullptr;
    s_englishReported = false;
    s_englishMayLoad = true;
    s_currentLanguage = nullptr;
}

tString const &tLocale::GameName()
{
    return GameNameRef();
}
