#ifndef VX_TLOCALE_H
#define VX_TLOCALE_H

// Localised output.
//
// A tOutput is a list of items: language entries ("$identifier"), literal
// values, spaces and template parameter settings. It is resolved only when
// it is printed, through the first and second language, then English, then
// the earliest text read, then the identifier itself.
//
//   tOutput o("$network_kill_cheater");
//   tOutput p("$player_entered", name);      // sets \1 before the entry
//   o.SetTemplateParameter(2, 17);
//   o << "$some_other_entry" << ' ' << 5;
//
// Resolved texts (operator char const*) live in five rotating buffers: copy
// them or use them at once, never keep the pointer.
//
// Language entry texts may hold \1 ... \9 (template parameters), \g (the game
// name) and \\ (a newline). Template parameters are global and keep the last
// value any printed output set.

#include <iosfwd>
#include <type_traits>

#include "tLinkedList.h"
#include "tReferencable.h"
#include "tString.h"

class tOutput;
class tLocaleItem;
class tLanguage;

// the encoding of all texts ("latin1")
extern tString st_internalEncoding;

// One item of an output. The constructor links it into the output.
class tOutputItemBase : public tListItem<tOutputItemBase>
{
public:
    explicit tOutputItemBase(tOutput &output);
    ~tOutputItemBase() override;

    // appends the item's contribution to target
    virtual void Print(tString &target) const = 0;
    // adds an equal item to output
    virtual void Clone(tOutput &output) const = 0;
    // false for a language entry that no loaded language gives a text
    virtual bool HasText() const { return true; }
};

// a value printed by the string's insertion
template <class T>
class tOutputItem : public tOutputItemBase
{
public:
    tOutputItem(tOutput &output, T const &value) : tOutputItemBase(output), value_(value) {}
    void Print(tString &target) const override { target << value_; }
    void Clone(tOutput &output) const override { new tOutputItem<T>(output, value_); }

private:
    T value_;
};

// one language entry
class tOutputItemLocale : public tOutputItemBase
{
public:
    tOutputItemLocale(tOutput &output, tLocaleItem const &entry);
    void Print(tString &target) const override;
    void Clone(tOutput &output) const override;
    bool HasText() const override;

private:
    tLocaleItem const *entry_;
};

// one blank
class tOutputItemSpace : public tOutputItemBase
{
public:
    explicit tOutputItemSpace(tOutput &output) : tOutputItemBase(output) {}
    void Print(tString &target) const override;
    void Clone(tOutput &output) const override;
};

// prints nothing; sets template parameter n to its text
class tOutputItemTemplate : public tOutputItemBase
{
public:
    tOutputItemTemplate(tOutput &output, int n, char const *text);
    void Print(tString &target) const override;
    void Clone(tOutput &output) const override;

private:
    int n_;
    tString text_;
};

class tOutput
{
    friend class tOutputItemBase;

public:
    tOutput();
    ~tOutput();
    tOutput(char const *text);          // as AddString(text)
    tOutput(tString const &literal);    // one literal item
    tOutput(tLocaleItem const &entry);  // one entry item

    // set template parameters 1, 2, 3 to the arguments' texts, then AddString(text)
    template <class A1>
    tOutput(char const *text, A1 const &a1) : anchor_(nullptr)
    {
        SetTemplateParameter(1, a1);
        AddString(text);
    }
    template <class A1, class A2>
    tOutput(char const *text, A1 const &a1, A2 const &a2) : anchor_(nullptr)
    {
        SetTemplateParameter(1, a1);
        SetTemplateParameter(2, a2);
        AddString(text);
    }
    template <class A1, class A2, class A3>
    tOutput(char const *text, A1 const &a1, A2 const &a2, A3 const &a3) : anchor_(nullptr)
    {
        SetTemplateParameter(1, a1);
        SetTemplateParameter(2, a2);
        SetTemplateParameter(3, a3);
        AddString(text);
    }

    tOutput(tOutput const &other);
    tOutput &operator=(tOutput const &other);

    // "" adds nothing, " " a space, "$id" an entry, anything else a literal
    tOutput &AddString(char const *text);
    tOutput &AddLiteral(char const *text);
    tOutput &AddLocale(char const *identifier); // no "$" is removed
    tOutput &AddSpace();

    tOutput &SetTemplateParameter(int n, char const *value);
    tOutput &SetTemplateParameter(int n, int value);
    tOutput &SetTemplateParameter(int n, float value);
    // any other value with a string insertion (tString, double, unsigned...)
    template <class T>
    tOutput &SetTemplateParameter(int n, T const &value)
    {
        tString s;
        s << value;
        return SetTemplateParameter(n, static_cast<char const *>(s));
    }

    // clones the other output's items, in order
    tOutput &Append(tOutput const &other);
    void Clear();
    bool IsEmpty() const { return anchor_ == nullptr; }

    // the resolved text, in one of five rotating buffers
    operator char const *() const;

    // appends the resolved text to target
    void Print(tString &target) const;

    // Does every language entry of the output have a text? When one has
    // none, printing shows its bare identifier instead.
    bool HasAllTexts() const;

private:
    tOutputItemBase *anchor_; // the newest item
};

tOutput &operator<<(tOutput &o, char const *text);
tOutput &operator<<(tOutput &o, char *text);
tOutput &operator<<(tOutput &o, tOutput const &other); // appends the other's items

template <class T>
tOutput &operator<<(tOutput &o, T const &value)
{
    new tOutputItem<T>(o, value);
    return o;
}

std::ostream &operator<<(std::ostream &s, tOutput const &o);

// tString, tColoredString: append the resolved text
// (O is deduced, so only a real tOutput matches, never a type that merely
// converts to one)
template <class S, class O>
inline typename std::enable_if<std::is_base_of<tString, S>::value && std::is_same<O, tOutput>::value,
                               S &>::type
operator<<(S &s, O const &o)
{
    o.Print(s);
    return s;
}

// A text of one entry in one language.
class tLocaleSubItem;

// One language entry.
class tLocaleItem : public tReferencable<tLocaleItem>
{
public:
    // the entry for identifier (without "$"), created when new
    static tLocaleItem &Find(char const *identifier);

    // the resolved text
    operator char const *() const;

    // Does a loaded language give the entry a text that is not empty?
    // (Without one, the resolved text is the identifier.) Reads the English
    // texts first when they are still pending, as a resolution would.
    bool HasText() const;

    // reads one language file "language/" + file from the data path
    static void Load(char const *file, bool complete = true);

    tString const &Identifier() const { return identifier_; }

    virtual ~tLocaleItem();

private:
    friend class tLocale;
    friend class tLocaleLoader;
    explicit tLocaleItem(char const *identifier);
    tLocaleItem(tLocaleItem const &) = delete;
    tLocaleItem &operator=(tLocaleItem const &) = delete;

    void SetText(tLanguage const *language, tString const &text);

    tString identifier_;
    tLocaleSubItem *texts_;  // newest first
    bool hasPlaceholders_;
};

std::ostream &operator<<(std::ostream &s, tLocaleItem const &t);

template <class S, class L>
inline typename std::enable_if<std::is_base_of<tString, S>::value && std::is_same<L, tLocaleItem>::value,
                               S &>::type
operator<<(S &s, L const &t)
{
    s += static_cast<char const *>(t);
    return s;
}

// One language.
class tLanguage : public tListItem<tLanguage>
{
public:
    // the language of that name, created (without a file) when new
    static tLanguage *Find(tString const &name);
    // the language or null
    static tLanguage *FindSloppy(tString const &name);
    // the language; an internal error report and null when there is none
    static tLanguage *FindStrict(tString const &name);
    // the head of the chain of all languages (walk with Next())
    static tLanguage *FirstLanguage();

    // remembers the file to read when the language is needed
    void LoadLater(char const *file);
    // reads the pending file completely, once
    void Load() const;

    // make this the first / second choice, then Load() it
    void SetFirstLanguage() const;
    void SetSecondLanguage() const;

    tString const &Name() const { return name_; }

    ~tLanguage() override;

private:
    friend class tLocale;
    explicit tLanguage(tString const &name);

    tString name_;
    mutable tString file_; // empty once read
};

class tLocale
{
public:
    static tLocaleItem const &Find(char const *identifier);
    // scans the language list, then takes the game name from "$game_name";
    // false, and no text resolved, when the list named no English texts
    // (the fall-back of every text): the caller says what is missing
    static bool Load(char const *file);
    // deletes every language (and forgets the first and second choice)
    static void Clear();

    // the game name that "\g" inserts
    static tString const &GameName();
};

#endif
